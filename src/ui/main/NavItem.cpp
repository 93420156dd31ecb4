/*
 * Maps the screens to their raw text, title and symbol name through one table, kRows. Lookups by
 * item go through row(), while fromString() searches the raw texts the other way. A new screen
 * needs an entry both in kRows and in all().
 */
#include "ui/main/NavItem.h"

namespace NavItems {

namespace {

struct ItemRow {
    NavItem item;
    const char* raw;
    const char* title;
    const char* symbol;
};

const ItemRow kRows[] = {
    {NavItem::dashboard, "dashboard", "概览", "gauge.with.dots.needle.67percent"},
    {NavItem::clean, "clean", "清理", "trash"},
    {NavItem::archive, "archive", "归档", "externaldrive.connected.to.line.below"},
    {NavItem::settings, "settings", "设置", "gearshape"},
};

const ItemRow& row(NavItem item) {
    for (const ItemRow& r : kRows) {
        if (r.item == item)
            return r;
    }
    // Reached only by a value with no entry, which then gets the dashboard's texts.
    return kRows[0];
}

} // namespace

const QList<NavItem>& all() {
    static const QList<NavItem> cases{NavItem::dashboard, NavItem::clean, NavItem::archive,
                                      NavItem::settings};
    return cases;
}

QString toString(NavItem item) {
    return QString::fromUtf8(row(item).raw);
}

std::optional<NavItem> fromString(const QString& text) {
    for (const ItemRow& r : kRows) {
        if (text == QLatin1String(r.raw))
            return r.item;
    }
    return std::nullopt;
}

QString title(NavItem item) {
    return QString::fromUtf8(row(item).title);
}

QString symbolName(NavItem item) {
    return QString::fromUtf8(row(item).symbol);
}

} // namespace NavItems
