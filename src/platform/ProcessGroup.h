#pragma once

#include <QtGlobal>

#include <chrono>
#include <memory>

class QProcess;

// Child processes that lead a process group of their own, so that they and
// everything they start (rsync's ssh, a shell's grandchildren) are signalled
// together and nothing is left running.
namespace ProcessGroup {

// Call before starting `process`. While it runs, its group is known to the
// end of this process, which ends it (endAll); once that end has begun, the
// child is killed at once instead of running its program.
void leadOwnGroup(QProcess& process);

// Sends `signalNumber` to the group led by `leader`; nothing when `leader` is
// not a process id. Safe from any thread.
void signalGroup(qint64 leader, int signalNumber);

enum class Ending {
    // On its own, within the limit.
    inTime,
    // When asked to at the limit, within the grace; what it started is killed.
    onRequest,
    // Killed, and handed to ProcessReaper: it may not have ended yet.
    killed,
};

// Waits at most `limit` for the started `process`, which leads its own group, to
// end. When it has not, the group is asked to end and, after at most `grace`,
// killed. Nothing waits for a child that not even SIGKILL ends (one waiting in
// the kernel on a hung mount): unless it ended, `process` goes to ProcessReaper
// and is left empty. Call from the thread `process` belongs to; it must have no
// parent.
Ending endWithin(std::unique_ptr<QProcess>& process, std::chrono::milliseconds limit,
                 std::chrono::milliseconds grace);

// For the end of this process. From the first call on no child started with
// leadOwnGroup runs its program, and every group that runs, or begins to, is
// asked to end (SIGTERM). Safe from any thread.
void askAllToEnd();

// Waits until no child started with leadOwnGroup runs, at most `grace` after
// the first askAllToEnd(); then kills what is left of every group asked to end
// and waits at most `afterKill` for their leaders to be reaped by the threads
// that own them.
void endAll(std::chrono::milliseconds grace, std::chrono::milliseconds afterKill);

} // namespace ProcessGroup
