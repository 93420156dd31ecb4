#pragma once

#include <QList>
#include <QString>

#include <optional>

// The four screens of the main window, in sidebar order.
enum class NavItem { dashboard, clean, archive, settings };

namespace NavItems {

const QList<NavItem>& all();
QString toString(NavItem item);
// Exact text only: another letter case gives nothing.
std::optional<NavItem> fromString(const QString& text);
QString title(NavItem item);
QString symbolName(NavItem item);

} // namespace NavItems
