/*
 * Reads /proc to tell which processes run, who started them and which group they are in. entryOf()
 * parses one stat file and allEntries() gathers them into a list, from which the group and
 * descendant queries work. The bounded waits repeat such a query through holdsWithin(). Nothing is
 * kept between calls, so an answer holds only for the moment it was read.
 */
#include "ProcessTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <optional>

#include <signal.h>

namespace ProcessTable {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

template <typename Condition>
bool holdsWithin(std::chrono::milliseconds limit, Condition condition) {
    // The condition is tested before the deadline, so even a limit of zero gets one real look.
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPoll.count());
    }
    return true;
}

struct Entry {
    QByteArray state;
    qint64 parent = 0;
    qint64 group = 0;
};

std::optional<Entry> entryOf(const QString& pid) {
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    // Counting from the last ")" keeps a name from shifting the fields: "42 (a) b) S 7 42 ..."
    // gives S, 7 and 42, the state, parent and group.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3)
        return std::nullopt;
    return Entry{fields[0], fields[1].toLongLong(), fields[2].toLongLong()};
}

// Z is a zombie and X is dead. A stopped process (T) still counts as running.
bool isRunningState(const QByteArray& state) {
    return state != "Z" && state != "X";
}

// Every process now listed, with its table entry.
QList<std::pair<qint64, Entry>> allEntries() {
    QList<std::pair<qint64, Entry>> entries;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        // /proc also holds folders such as "sys" that are no processes.
        if (!isPid)
            continue;
        // A process may end between the listing and this read; it is then left out.
        if (const std::optional<Entry> entry = entryOf(name))
            entries.append({pid, *entry});
    }
    return entries;
}

} // namespace

bool runs(qint64 pid) {
    const std::optional<Entry> entry = entryOf(QString::number(pid));
    return pid > 0 && entry && isRunningState(entry->state);
}

bool listed(qint64 pid) {
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/") + QString::number(pid));
}

bool groupRuns(qint64 leader) {
    if (leader <= 0)
        return false;
    for (const auto& [pid, entry] : allEntries()) {
        if (entry.group == leader && isRunningState(entry.state))
            return true;
    }
    return false;
}

// Works on one snapshot, a generation at a time: if 10 started 20 and 20 started 30, the passes
// add 20, then 30. `pid` itself is not in the result. A process whose parent has ended gets a new
// parent and is no longer found here.
QList<qint64> descendants(qint64 pid) {
    QList<qint64> found;
    if (pid <= 0)
        return found;
    const QList<std::pair<qint64, Entry>> entries = allEntries();
    QList<qint64> parents{pid};
    // One pass per generation; a tree is never deeper than the table is long.
    for (qsizetype depth = 0; !parents.isEmpty() && depth < entries.size(); ++depth) {
        QList<qint64> children;
        for (const auto& [child, entry] : entries) {
            if (parents.contains(entry.parent) && isRunningState(entry.state))
                children.append(child);
        }
        found += children;
        parents = children;
    }
    return found;
}

QList<qint64> runningWith(const QString& text) {
    const QByteArray wanted = QFile::encodeName(text);
    QList<qint64> found;
    for (const auto& [pid, entry] : allEntries()) {
        if (!isRunningState(entry.state))
            continue;
        QFile file(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The kernel parts the arguments with zero bytes, so a text that spans two arguments does
        // not match.
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (std::any_of(arguments.begin(), arguments.end(),
                        [&](const QByteArray& argument) { return argument.contains(wanted); }))
            found.append(pid);
    }
    return found;
}

QByteArray programName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

bool stopsRunningWithin(qint64 pid, std::chrono::milliseconds limit) {
    return holdsWithin(limit, [pid] { return !runs(pid); });
}

// A zombie keeps its /proc folder, so this holds only after the parent has waited for it, while
// stopsRunningWithin() is content with the zombie.
bool reapedWithin(qint64 pid, std::chrono::milliseconds limit) {
    return holdsWithin(limit, [pid] { return !listed(pid); });
}

bool groupEndsWithin(qint64 leader, std::chrono::milliseconds limit) {
    return holdsWithin(limit, [leader] { return !groupRuns(leader); });
}

bool descendantsEndWithin(qint64 pid, std::chrono::milliseconds limit) {
    return holdsWithin(limit, [pid] { return descendants(pid).isEmpty(); });
}

void killGroup(qint64 leader) {
    // A negative id signals the whole group. Without the guard, 0 would reach the caller's own
    // group.
    if (leader > 0)
        ::kill(-pid_t(leader), SIGKILL);
}

qint64 pidIn(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    // Text that is not a number also gives 0, which runs(), listed() and killGroup() treat as no
    // process.
    return in.readAll().trimmed().toLongLong();
}

} // namespace ProcessTable
