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
    : QWidget(parent), m_target(target), m_active(active) {
    auto* kindFrame = new QWidget;
    kindFrame->setFixedWidth(22);
    auto* kindLayout = new QHBoxLayout(kindFrame);
    kindLayout->setContentsMargins(0, 0, 0, 0);
    auto* kind = new SymbolView(BackendKinds::symbolName(target.kind), Theme::secondary(), 14);
    kind->setObjectName(QStringLiteral("kindSymbol"));
    kindLayout->addWidget(kind, 0, Qt::AlignCenter);

    auto* test = new BusyButton(QStringLiteral("测试"), QStringLiteral("检测中"), 8);
    test->setObjectName(QStringLiteral("testButton"));
    Theme::setControlSize(test, Theme::ControlSize::small);
    test->setBusy(probing);
    test->setEnabled(!probing);
    connect(test, &QPushButton::clicked, this, &TargetRow::testRequested);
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
    layout->addWidget(buildTexts(note), 1);
    layout->addWidget(test);
    layout->addWidget(edit);
    layout->addWidget(remove);
}

QWidget* TargetRow::buildTexts(const std::optional<Note>& note) {
    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(6);
    // Names have no length limit: a long one is cut at its end, never widening the row.
    auto* name = new ElidedLabel(m_target.name);
    name->setObjectName(QStringLiteral("targetName"));
    name->setToolTip(m_target.name);
    Theme::setText(name, Theme::font(13, QFont::Medium), Theme::primary());
    title->addWidget(name);
    title->addWidget(capsule(BackendKinds::title(m_target.kind), Theme::secondary(),
                             Theme::withOpacity(Theme::primary(), 0.06), "kindTitle"));
    if (m_active)
        title->addWidget(
            capsule(QStringLiteral("当前"), Qt::white, Theme::accent(), "activeBadge"));
    title->addStretch(1);

    auto* endpoint = new ElidedLabel(m_target.endpointText());
    endpoint->setObjectName(QStringLiteral("endpointText"));
    endpoint->setElideMode(Qt::ElideMiddle);
    endpoint->setToolTip(m_target.endpointText());
    Theme::setText(endpoint, Theme::font(10, QFont::Normal, Theme::Design::monospaced),
                   Theme::secondary());

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(title);
    column->addWidget(endpoint);
    if (note) {
        const QColor color = note->ok ? Theme::green() : Theme::red();
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(3);
        auto* symbol = new SymbolView(note->ok ? QStringLiteral("checkmark.circle.fill")
                                               : QStringLiteral("xmark.octagon.fill"),
                                      color, 9);
        symbol->setObjectName(QStringLiteral("noteSymbol"));
        line->addWidget(symbol);
        auto* text = new ElidedLabel(note->text);
        text->setObjectName(QStringLiteral("noteText"));
        text->setElideMode(Qt::ElideMiddle);
        text->setToolTip(note->text);
        Theme::setText(text, Theme::font(10), color);
        line->addWidget(text, 1);
        column->addLayout(line);
    }
    auto* texts = new QWidget;
    texts->setLayout(column);
    return texts;
}

void TargetRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(Theme::primary(), m_active ? 0.06 : 0.03));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void TargetRow::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
}

void TargetRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = m_pressed && event->button() == Qt::LeftButton &&
                        rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tapped)
        Q_EMIT activated();
}
