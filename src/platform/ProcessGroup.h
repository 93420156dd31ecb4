#pragma once

#include <QtGlobal>

#include <chrono>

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

// Waits at most `limit` for the started `process`, which leads its own group, to
// end. When it has not, the group is asked to end and then killed, each step
// followed by a wait of at most `grace`. True when it ended within `limit`.
bool endsWithin(QProcess& process, std::chrono::milliseconds limit,
                std::chrono::milliseconds grace);

} // namespace ProcessGroup
