/*
 * Hashes a scan item over its fields and words its age in Chinese: days below 30, months below
 * 365, years from there on.
 */
#include "model/ScanItem.h"

#include "platform/Clock.h"

namespace {

// An absent value hashes apart from every present one, as == tells them apart.
template <typename T> size_t hashOptional(const std::optional<T>& value) {
    return value ? qHashMulti(1, *value) : 0;
}

} // namespace

// Selecting an item or adding a note changes its hash.
size_t qHash(const ScanItem& item, size_t seed) {
    return qHashMulti(seed, item.id, item.path, item.name, item.size,
                      hashOptional(item.lastModified), item.category, item.reason, item.payload,
                      hashOptional(item.aiNote), hashOptional(item.verdict), item.isSelected);
}

QString ScanItem::ageText(const QDateTime& now) const {
    if (!lastModified || !lastModified->isValid() || !now.isValid())
        return QStringLiteral("未知");
    const qint64 days = Clock::wholeDaysBetween(*lastModified, now);
    // A `lastModified` later than `now` gives a negative count and also ends here.
    if (days < 30)
        return QString::number(days) + QStringLiteral(" 天前");
    // A month counts as 30 days and the remainder is dropped: 364 days give 12 months, 365 give
    // "1.0" years.
    if (days < 365)
        return QString::number(days / 30) + QStringLiteral(" 个月前");
    return QString::asprintf("%.1f", double(days) / 365.0) + QStringLiteral(" 年前");
}

QString ScanItem::ageText() const {
    return ageText(Clock::now());
}
