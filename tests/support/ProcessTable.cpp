#include "ProcessTable.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace ProcessTable {

namespace {

constexpr std::chrono::milliseconds kPoll{50};

template <typename Condition>
bool holdsWithin(std::chrono::milliseconds limit, Condition condition) {
    for (std::chrono::milliseconds waited{0}; waited < limit; waited += kPoll) {
        if (condition())
            return true;
        QThread::msleep(kPoll.count());
    }
    return condition();
}

} // namespace

bool runs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

bool stopsRunningWithin(qint64 pid, std::chrono::milliseconds limit) {
    return holdsWithin(limit, [pid] { return !runs(pid); });
}

bool reapedWithin(qint64 pid, std::chrono::milliseconds limit) {
    const QString entry = QStringLiteral("/proc/%1").arg(pid);
    return holdsWithin(limit, [&entry] { return !QFileInfo::exists(entry); });
}

qint64 pidIn(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    return in.readAll().trimmed().toLongLong();
}

} // namespace ProcessTable
