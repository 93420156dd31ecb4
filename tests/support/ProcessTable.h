#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

// What the kernel's process table says of a child a test started, through the
// programs it ran.
namespace ProcessTable {

// Runs: neither gone nor a zombie waiting for its parent.
bool runs(qint64 pid);

// Waits at most `limit` for `pid` to stop running.
bool stopsRunningWithin(qint64 pid, std::chrono::milliseconds limit);

// Waits at most `limit` for `pid` to leave the table: ended and reaped, not left
// a zombie.
bool reapedWithin(qint64 pid, std::chrono::milliseconds limit);

// The process id a script wrote into `file`; 0 when there is none.
qint64 pidIn(const QString& file);

} // namespace ProcessTable
