#include "platform/Clock.h"

#include <mutex>

namespace Clock {

namespace {

struct Source {
    std::mutex mutex;
    std::function<QDateTime()> function;
};

// Never destroyed: background work may still ask for the time while the process ends.
Source& installedSource() {
    static Source& instance = *new Source;
    return instance;
}

} // namespace

QDateTime now() {
    Source& installed = installedSource();
    std::function<QDateTime()> function;
    {
        std::lock_guard lock(installed.mutex);
        function = installed.function;
    }
    return function ? function() : QDateTime::currentDateTime();
}

void setSource(std::function<QDateTime()> source) {
    Source& installed = installedSource();
    std::lock_guard lock(installed.mutex);
    installed.function = std::move(source);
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
