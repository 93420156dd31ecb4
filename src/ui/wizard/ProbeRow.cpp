/*
 * Draws one probe check as a rounded row, with the status icon on the left and the title above the
 * detail on the right. The constructor lays it out once from the check and keeps a copy; nothing
 * updates it later, so a changed check needs a new row. The status mappings are static and work
 * without a row.
 */
#include "ui/wizard/ProbeRow.h"

#include "ui/common/SelectableText.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ProbeRow::ProbeRow(const ProbeCheck& check, QWidget* parent)
    : RoundedPanel(8, Theme::withOpacity(Theme::primary(), 0.025), parent), m_check(check) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(9);

    auto* icon = new SymbolView(statusSymbol(check.status), statusColor(check.status), 13);
    icon->setObjectName(QStringLiteral("status"));
    // The fixed 16-pixel frame around the 13-pixel icon makes the texts of all rows start at the
    // same x.
    auto* iconFrame = new QWidget;
    iconFrame->setFixedWidth(16);
    auto* iconLayout = new QVBoxLayout(iconFrame);
    iconLayout->setContentsMargins(0, 1, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    // No stretch under the icon: it would make the row grow into any free height.
    row->addWidget(iconFrame, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(Theme::label(check.title, Theme::font(12, QFont::Medium), Theme::primary()));
    auto* detail = new SelectableText(check.detail);
    Theme::setText(detail, Theme::font(10), Theme::secondary());
    text->addWidget(detail);
    row->addLayout(text, 1);
}

// A skipped check leaves the switch and gets the neutral minus sign, as would a value outside the
// enum.
QString ProbeRow::statusSymbol(CheckStatus status) {
    switch (status) {
    case CheckStatus::pass:
        return QStringLiteral("checkmark.circle.fill");
    case CheckStatus::warn:
        return QStringLiteral("exclamationmark.triangle.fill");
    case CheckStatus::fail:
        return QStringLiteral("xmark.circle.fill");
    case CheckStatus::skip:
        break;
    }
    return QStringLiteral("minus.circle");
}

// Keep the cases in step with statusSymbol, or a new status would have a symbol and colour that
// disagree.
QColor ProbeRow::statusColor(CheckStatus status) {
    switch (status) {
    case CheckStatus::pass:
        return Theme::green();
    case CheckStatus::warn:
        return Theme::orange();
    case CheckStatus::fail:
        return Theme::red();
    case CheckStatus::skip:
        break;
    }
    return Theme::secondary();
}
