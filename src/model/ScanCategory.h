#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a scan item is, in display order.
enum class ScanCategory { safeCache, coldArchive, largeFile, keep };

namespace ScanCategories {

const QList<ScanCategory>& all();
QString toString(ScanCategory category);
std::optional<ScanCategory> fromString(const QString& text);

} // namespace ScanCategories
