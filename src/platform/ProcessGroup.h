#pragma once

#include <QtGlobal>

class QProcess;

// Child processes that lead a process group of their own, so that they and
// everything they start (rsync's ssh, a shell's grandchildren) are signalled
// together and nothing is left running.
namespace ProcessGroup {

// Call before starting `process`.
void leadOwnGroup(QProcess& process);

// Sends `signalNumber` to the group led by `leader`; nothing when `leader` is
// not a process id. Safe from any thread.
void signalGroup(qint64 leader, int signalNumber);

} // namespace ProcessGroup
