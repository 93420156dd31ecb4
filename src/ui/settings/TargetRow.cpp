/*
 * Builds the row's widgets once and afterwards changes only the values in them. The constructor
 * creates the symbol and buttons, lets buildTexts make the text column, and ends in showValues,
 * which fills everything from the target, the two flags and the optional note; later changes come
 * through showValues too. Button clicks and taps on the row leave as signals, so acting on them is
 * up to whoever owns the row.
 */
#include "ui/settings/TargetRow.h"

#include "ui/common/BusyButton.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The capsule has no parent until the caller adds it to a layout. An empty text is fine here: the
// kind title starts that way and showValues fills it.
CapsuleLabel* capsule(const QString& text, const QColor& color, const QColor& fill,
                      const char* name) {
    auto* result = new CapsuleLabel;
    result->setObjectName(QLatin1String(name));
    result->setText(text);
    result->setFont(Theme::font(9));
    result->setColor(color);
    result->setFillColor(fill);
    result->setPadding(5, 1);
    return result;
}

} // namespace

TargetRow::TargetRow(const ArchiveTarget& target, bool active, bool probing,
                     const std::optional<Note>& note, QWidget* parent)
    : QWidget(parent) {
    // The symbol sits centred in a frame of fixed width, so the texts of all rows start at the
    // same x whatever the symbol's shape: 10 margin + 22 frame + 10 spacing = 42.
    auto* kindFrame = new QWidget;
    kindFrame->setFixedWidth(22);
    auto* kindLayout = new QHBoxLayout(kindFrame);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    m_kind = new SymbolView(BackendKinds::symbolName(target.kind), Theme::secondary(), 14);
    m_kind->setObjectName(QStringLiteral("kindSymbol"));
    kindLayout->addWidget(m_kind, 0, Qt::AlignCenter);

    m_test = new BusyButton(QStringLiteral("测试"), QStringLiteral("检测中"), 8);
    m_test->setObjectName(QStringLiteral("testButton"));
    Theme::setControlSize(m_test, Theme::ControlSize::small);
    connect(m_test, &QPushButton::clicked, this, &TargetRow::testRequested);
    QPushButton* edit = Theme::button(QStringLiteral("编辑"), Theme::ControlSize::small);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(edit, &QPushButton::clicked, this, &TargetRow::editRequested);
    auto* remove = new SymbolButton(QStringLiteral("trash"), Theme::red(), 13);
    remove->setObjectName(QStringLiteral("removeButton"));
    connect(remove, &SymbolButton::clicked, this, &TargetRow::removeRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(kindFrame);
    // The only item with a stretch factor: the texts take the spare width and the buttons stay at
    // the right edge.
    layout->addWidget(buildTexts(), 1);
    layout->addWidget(m_test);
    layout->addWidget(edit);
    layout->addWidget(remove);

    // Has to come last, since it writes to m_kind, m_test and the labels that buildTexts creates.
    showValues(target, active, probing, note);
}

QWidget* TargetRow::buildTexts() {
    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(6);
    // Names have no length limit: a long one is cut at its end, never widening the row.
    m_name = new ElidedLabel;
    m_name->setObjectName(QStringLiteral("targetName"));
    Theme::setText(m_name, Theme::font(13, QFont::Medium), Theme::primary());
    title->addWidget(m_name);
    m_kindTitle = capsule(QString(), Theme::secondary(), Theme::withOpacity(Theme::primary(), 0.06),
                          "kindTitle");
    title->addWidget(m_kindTitle);
    m_activeBadge = capsule(QStringLiteral("当前"), Qt::white, Theme::accent(), "activeBadge");
    title->addWidget(m_activeBadge);
    // Takes the room a short name leaves, so the capsules stay right behind the name.
    title->addStretch(1);

    m_endpoint = new ElidedLabel;
    m_endpoint->setObjectName(QStringLiteral("endpointText"));
    m_endpoint->setElideMode(Qt::ElideMiddle);
    Theme::setText(m_endpoint, Theme::font(10, QFont::Normal, Theme::Design::monospaced),
                   Theme::secondary());

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(3);
    m_noteSymbol = new SymbolView(QStringLiteral("checkmark.circle.fill"), Theme::green(), 9);
    m_noteSymbol->setObjectName(QStringLiteral("noteSymbol"));
    line->addWidget(m_noteSymbol);
    m_noteText = new ElidedLabel;
    m_noteText->setObjectName(QStringLiteral("noteText"));
    m_noteText->setElideMode(Qt::ElideMiddle);
    line->addWidget(m_noteText, 1);
    // A layout cannot be hidden, a widget can: the wrapper lets showValues hide symbol and text
    // together, and the column then gives them no room.
    m_noteRow = new QWidget;
    m_noteRow->setLayout(line);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(title);
    column->addWidget(m_endpoint);
    column->addWidget(m_noteRow);
    auto* texts = new QWidget;
    texts->setLayout(column);
    return texts;
}

void TargetRow::showValues(const ArchiveTarget& target, bool active, bool probing,
                           const std::optional<Note>& note) {
    m_target = target;
    m_kind->setSymbol(BackendKinds::symbolName(target.kind));
    m_name->setText(target.name);
    m_name->setToolTip(target.name);
    m_kindTitle->setText(BackendKinds::title(target.kind));
    m_endpoint->setText(target.endpointText());
    m_endpoint->setToolTip(target.endpointText());
    // The painted background depends on m_active, so a repaint is requested only when the flag
    // flips.
    if (m_active != active) {
        m_active = active;
        update();
    }
    // Stays outside the check above: on the first call m_active is already false, and the badge of
    // an inactive target must still be hidden.
    m_activeBadge->setVisible(active);

    m_test->setBusy(probing);
    // A disabled button emits no clicks, so this row cannot ask for a second test while one is
    // running.
    m_test->setEnabled(!probing);

    m_noteRow->setVisible(note.has_value());
    if (note) {
        const QColor color = note->ok ? Theme::green() : Theme::red();
        m_noteSymbol->setSymbol(note->ok ? QStringLiteral("checkmark.circle.fill")
                                         : QStringLiteral("xmark.octagon.fill"));
        m_noteSymbol->setColor(color);
        m_noteText->setText(note->text);
        m_noteText->setToolTip(note->text);
        // Font and colour are set here rather than in buildTexts because the colour depends on the
        // outcome.
        Theme::setText(m_noteText, Theme::font(10), color);
    }
}

void TargetRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(Theme::primary(), m_active ? 0.06 : 0.03));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

// The base handler would ignore the event and pass it to the parent. Without that call the event
// stays accepted, and the row receives the matching release. A press of another button clears the
// flag, so it cancels a left press still held.
void TargetRow::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
}

// A tap needs both press and release of the left button on the row; releasing at x = -5 after
// dragging out does nothing. The flag is cleared before the signal, and no member is touched after
// it.
void TargetRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = m_pressed && event->button() == Qt::LeftButton &&
                        rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tapped)
        Q_EMIT activated();
}
