#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// What a scan item is, in display order.
enum class ScanCategory { safeCache, coldArchive, largeFile, keep };

namespace ScanCategories {

const QList<ScanCategory>& all();
QString toString(ScanCategory category);
std::optional<ScanCategory> fromString(const QString& text);
// In JSON a category is its text form.
QJsonValue toJson(ScanCategory category);
std::optional<ScanCategory> fromJson(const QJsonValue& value);

} // namespace ScanCategories

inline size_t qHash(ScanCategory category, size_t seed = 0) noexcept {
    return qHash(int(category), seed);
}
