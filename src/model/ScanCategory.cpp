/*
 * Converts categories to and from their text form through one switch: parsing walks the ordered
 * list and compares each entry's text, and the JSON pair wraps the text pair. A new enumerator
 * therefore needs both a case in the switch and an entry in the list, or it cannot be read back.
 */
#include "model/ScanCategory.h"

namespace ScanCategories {

const QList<ScanCategory>& all() {
    static const QList<ScanCategory> cases{ScanCategory::safeCache, ScanCategory::coldArchive,
                                           ScanCategory::largeFile, ScanCategory::keep};
    return cases;
}

QString toString(ScanCategory category) {
    switch (category) {
    case ScanCategory::safeCache:
        return QStringLiteral("safeCache");
    case ScanCategory::coldArchive:
        return QStringLiteral("coldArchive");
    case ScanCategory::largeFile:
        return QStringLiteral("largeFile");
    case ScanCategory::keep:
        return QStringLiteral("keep");
    }
    return {};
}

std::optional<ScanCategory> fromString(const QString& text) {
    for (ScanCategory category : all()) {
        if (toString(category) == text)
            return category;
    }
    return std::nullopt;
}

QJsonValue toJson(ScanCategory category) {
    return toString(category);
}

// A value that is not a string gives nothing, just like unknown text. The match is case-sensitive,
// so "Keep" is refused.
std::optional<ScanCategory> fromJson(const QJsonValue& value) {
    return value.isString() ? fromString(value.toString()) : std::nullopt;
}

} // namespace ScanCategories
