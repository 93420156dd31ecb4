#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>

// What the kernel's process table says of the children a test started, and
// bounded waits for them to end.
namespace ProcessTable {

// Runs: neither gone nor a zombie waiting for its parent.
bool runs(qint64 pid);
// In the table: running, or ended and not yet reaped. Only once it has been
// reaped have all its threads gone and its parent seen the end.
bool listed(qint64 pid);
// Whether anything of the process group led by `leader` still runs. A process
// that has ended counts as gone even before it is reaped: once its parent has
// gone, nothing here may ever reap it.
bool groupRuns(qint64 leader);

// What `pid` started that still runs, their children included.
QList<qint64> descendants(qint64 pid);
// The program name the kernel keeps for `pid` (at most 15 bytes); empty when gone.
QByteArray programName(qint64 pid);
// The processes that run with `text` inside one of their arguments.
QList<qint64> runningWith(const QString& text);

// Each waits at most `limit`, and tells whether it came to pass.
bool stopsRunningWithin(qint64 pid, std::chrono::milliseconds limit);
bool reapedWithin(qint64 pid, std::chrono::milliseconds limit);
bool groupEndsWithin(qint64 leader, std::chrono::milliseconds limit);
bool descendantsEndWithin(qint64 pid, std::chrono::milliseconds limit);

// Kills what is left of the group led by `leader`, so a failed test leaves
// nothing behind.
void killGroup(qint64 leader);

// The process id a script wrote into `file`; 0 when there is none.
qint64 pidIn(const QString& file);

} // namespace ProcessTable
