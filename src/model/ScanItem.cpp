#include "model/ScanItem.h"

#include "platform/Clock.h"

QString ScanItem::ageText(const QDateTime& now) const {
    if (!lastModified || !lastModified->isValid() || !now.isValid())
        return QStringLiteral("未知");
    const qint64 days = Clock::wholeDaysBetween(*lastModified, now);
    if (days < 30)
        return QString::number(days) + QStringLiteral(" 天前");
    if (days < 365)
        return QString::number(days / 30) + QStringLiteral(" 个月前");
    return QString::asprintf("%.1f", double(days) / 365.0) + QStringLiteral(" 年前");
}

QString ScanItem::ageText() const {
    return ageText(Clock::now());
}
