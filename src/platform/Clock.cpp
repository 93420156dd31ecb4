#include "platform/Clock.h"

#include <mutex>

namespace Clock {

namespace {
std::mutex g_mutex;
std::function<QDateTime()> g_source;
} // namespace

QDateTime now() {
    std::function<QDateTime()> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    return source ? source() : QDateTime::currentDateTime();
}

void setSource(std::function<QDateTime()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to) {
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    // A calendar day counts only once its time of day has been reached again.
    if (days > 0 && b.time() < a.time())
        --days;
    else if (days < 0 && b.time() > a.time())
        ++days;
    return days;
}

QString defaultDescription(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

} // namespace Clock
