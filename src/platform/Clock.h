#pragma once

#include <QDateTime>

#include <functional>

// "Now" for every rule that compares against the current time; tests replace it.
namespace Clock {

QDateTime now();

// Replaces the clock; an empty function restores the system clock.
void setSource(std::function<QDateTime()> source);

// Whole calendar days from `from` to `to` in local time, partial days dropped
// (negative when `to` is earlier).
qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to);

// A moment in the default text form of dates in logs and reports: in UTC,
// "yyyy-MM-dd HH:mm:ss +0000".
QString defaultDescription(const QDateTime& moment);

} // namespace Clock
