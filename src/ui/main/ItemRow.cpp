/*
 * Shows one item as a row and can be refilled for another item without being rebuilt. The
 * constructor creates every widget a row may need; setItem() stores the item and fill() copies it
 * into the widgets, showing just one of the verdict, note and reason lines. Clicks on the two
 * buttons are only passed on as signals, so the check mark changes when the owner calls setItem()
 * with the updated item. The tint of a selected row is painted behind the widgets.
 */
#include "ui/main/ItemRow.h"

#include "platform/ByteFormat.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace {

// Holds a function instead of a colour, so the theme is asked each time a badge is coloured and
// not once at program start.
struct Badge {
    AIDecision decision;
    QColor (*color)();
};

const std::array<Badge, 3> kBadges{{
    {AIDecision::delete_, Theme::orange},
    {AIDecision::migrate, Theme::blue},
    {AIDecision::keep, Theme::green},
}};

// Makes a text line that can be shortened to fit. Its fixed vertical policy keeps it at its own
// height when the row has room to spare.
ElidedLabel* line(const QFont& font, const QColor& color, const char* name) {
    auto* label = new ElidedLabel;
    label->setObjectName(QLatin1String(name));
    Theme::setText(label, font, color);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// Makes a label for short values such as the size, the age and the confidence. It starts empty,
// and the text is set later.
QLabel* fixedLabel(const QFont& font, const QColor& color, const char* name) {
    QLabel* label = Theme::label(QString(), font, color);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// All three kinds of detail line are built here, although only one shows at a time, because a
// reused row may need a different kind for its next item.
ItemRow::ItemRow(QWidget* parent) : QWidget(parent) {
    m_check = new SymbolButton(QStringLiteral("circle"), Theme::secondary(), 17);
    m_check->setObjectName(QStringLiteral("checkButton"));
    // The row does not flip its own selection; it only reports the click.
    connect(m_check, &SymbolButton::clicked, this, &ItemRow::toggleRequested);

    m_name = line(Theme::font(13, QFont::Medium), Theme::primary(), "name");
    // Cutting in the middle keeps both ends readable, such as the start of a name and its
    // extension.
    m_name->setElideMode(Qt::ElideMiddle);
    m_path =
        line(Theme::font(10, QFont::Normal, Theme::Design::monospaced), Theme::tertiary(), "path");
    m_path->setElideMode(Qt::ElideMiddle);

    m_badge = new CapsuleLabel;
    m_badge->setObjectName(QStringLiteral("verdictBadge"));
    m_badge->setFont(Theme::font(9, QFont::Bold));
    m_badge->setPadding(6, 2);
    m_badge->setFillOpacity(0.16);
    m_verdictTitle = line(Theme::font(10), Theme::secondary(), "verdictTitle");
    m_confidence = fixedLabel(Theme::font(9, QFont::Normal, Theme::Design::monospaced),
                              Theme::tertiary(), "confidence");
    m_review = fixedLabel(Theme::font(9, QFont::Medium), Theme::orange(), "review");
    m_review->setText(QStringLiteral("待复核"));
    m_verdictLine = new QWidget;
    m_verdictLine->setObjectName(QStringLiteral("verdictLine"));
    auto* verdict = new QHBoxLayout(m_verdictLine);
    verdict->setContentsMargins(0, 0, 0, 0);
    verdict->setSpacing(6);
    verdict->addWidget(m_badge, 0, Qt::AlignVCenter);
    verdict->addWidget(m_verdictTitle, 0, Qt::AlignVCenter);
    verdict->addWidget(m_confidence, 0, Qt::AlignVCenter);
    verdict->addWidget(m_review, 0, Qt::AlignVCenter);
    // Takes up the leftover width, so the badge, title and confidence stay together at the left.
    verdict->addStretch(1);

    m_note = line(Theme::font(10), Theme::purple(), "note");
    m_note->setSymbol(QStringLiteral("sparkles"));
    m_reason = line(Theme::font(10), Theme::secondary(), "reason");

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_name);
    texts->addWidget(m_path);
    texts->addWidget(m_verdictLine);
    texts->addWidget(m_note);
    texts->addWidget(m_reason);

    m_size = fixedLabel(Theme::font(13, QFont::DemiBold, Theme::Design::rounded), Theme::primary(),
                        "size");
    m_age = fixedLabel(Theme::font(10), Theme::tertiary(), "age");
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(2);
    amounts->addWidget(m_size, 0, Qt::AlignRight);
    amounts->addWidget(m_age, 0, Qt::AlignRight);

    m_askAI = new SymbolButton(QStringLiteral("sparkles"), Theme::accent(), 12);
    m_askAI->setObjectName(QStringLiteral("askAIButton"));
    m_askAI->setToolTip(QStringLiteral("让 AI 判断这个能不能删"));
    connect(m_askAI, &SymbolButton::clicked, this, &ItemRow::askAIRequested);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(12);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    row->addLayout(texts);
    // Pushes the amounts and the AI button to the right edge and keeps a gap of at least 8 pixels
    // when the texts are long.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addLayout(amounts);
    // Centred at its own height: stretched over the row, size and age would
    // drift apart.
    row->setAlignment(amounts, Qt::AlignVCenter);
    row->addWidget(m_askAI, 0, Qt::AlignVCenter);
    // Brings the widgets in line with the initial m_item, so a row is consistent even before its
    // first setItem().
    fill();
}

ItemRow::ItemRow(const ScanItem& item, bool showAI, QWidget* parent) : ItemRow(parent) {
    setItem(item, showAI);
}

// ItemList calls this for every row in view at each scroll step, so an unchanged row returns
// early. This relies on the comparison of ScanItem noticing every field that fill() shows.
void ItemRow::setItem(const ScanItem& item, bool showAI) {
    if (m_filled && m_item == item && m_showAI == showAI)
        return;
    m_item = item;
    m_showAI = showAI;
    fill();
}

// A verdict wins over a note, and a note over the reason. ItemList picks the row height with this
// same function, so a change here affects both the reserved height and the line shown. A note that
// is set but empty still counts as a note.
ItemRow::Detail ItemRow::detailOf(const ScanItem& item) {
    if (item.verdict)
        return Detail::verdict;
    if (item.aiNote)
        return Detail::note;
    return Detail::reason;
}

// A decision without an entry in kBadges gets the neutral secondary colour.
QColor ItemRow::verdictColor(AIDecision decision) {
    for (const Badge& badge : kBadges) {
        if (badge.decision == decision)
            return badge.color();
    }
    return Theme::secondary();
}

void ItemRow::fill() {
    m_filled = true;
    const bool selected = m_item.isSelected;
    m_check->setSymbol(selected ? QStringLiteral("checkmark.circle.fill")
                                : QStringLiteral("circle"),
                       selected ? Theme::accent() : Theme::secondary());
    m_name->setText(m_item.name);
    m_path->setText(m_item.path);

    const Detail detail = detailOf(m_item);
    // Exactly one of the three lines is visible. Hidden ones take no room in the layout, which is
    // why the row height depends on the detail kind.
    m_verdictLine->setVisible(detail == Detail::verdict);
    m_note->setVisible(detail == Detail::note);
    m_reason->setVisible(detail == Detail::reason);
    if (detail == Detail::verdict) {
        // The verdict is known to be set here, because detailOf() returns this kind only when it
        // is.
        const AIVerdict& verdict = *m_item.verdict;
        m_badge->setText(AIDecisions::label(verdict.decision));
        m_badge->setColor(verdictColor(verdict.decision));
        m_verdictTitle->setText(verdict.title);
        m_confidence->setText(verdict.confidenceText());
        // Set on every fill with a verdict, so a mark left by the previous item disappears. A
        // confidence exactly at the limit is not marked.
        m_review->setVisible(verdict.confidence < AIVerdict::kReviewBelow);
    } else if (detail == Detail::note) {
        // Only the visible line gets new text. The other lines may keep text from an earlier item,
        // which is replaced before they are shown again.
        m_note->setText(*m_item.aiNote);
    } else {
        m_reason->setText(m_item.reason);
    }

    m_size->setText(ByteFormat::fileStyle(m_item.size));
    m_age->setText(m_item.ageText());
    m_askAI->setVisible(m_showAI);
    // The child widgets do not draw the selection tint, so the row itself has to be repainted when
    // isSelected may have changed.
    update();
}

// An unselected row paints nothing, and the background of the list shows through. The tint is
// nearly transparent and has no outline, and the child widgets are drawn on top of it.
void ItemRow::paintEvent(QPaintEvent*) {
    if (!m_item.isSelected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(Theme::accent(), 0.07));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
