/*
 * Ends a child and its group in stages: wait, SIGTERM, wait again, SIGKILL. Signalling relies on
 * the child having become group leader, since its process id then doubles as the group id.
 */
#include "platform/ProcessGroup.h"

#include "platform/ProcessReaper.h"

#include <QProcess>

#include <utility>

#include <signal.h>
#include <unistd.h>

namespace ProcessGroup {

void leadOwnGroup(QProcess& process) {
    // Runs in the child before the program is executed, so whatever that starts inherits the
    // group.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void signalGroup(qint64 leader, int signalNumber) {
    // A leader of 0 would signal the caller's own group.
    if (leader > 0)
        ::kill(-pid_t(leader), signalNumber);
}

Ending endWithin(std::unique_ptr<QProcess>& process, std::chrono::milliseconds limit,
                 std::chrono::milliseconds grace) {
    // waitForFinished also returns false for a process that has already ended, hence the state
    // check.
    const auto ended = [&](std::chrono::milliseconds wait) {
        return process->waitForFinished(int(wait.count())) ||
               process->state() == QProcess::NotRunning;
    };
    if (ended(limit))
        return Ending::inTime;
    // Read now because QProcess reports 0 once the process has ended, and the SIGKILL below still
    // needs the group.
    const qint64 leader = process->processId();
    signalGroup(leader, SIGTERM);
    const bool obeyed = ended(grace);
    // Whatever ignored the request, the leader or what it started, goes now.
    signalGroup(leader, SIGKILL);
    if (obeyed)
        return Ending::onRequest;
    ProcessReaper::adopt(std::move(process));
    return Ending::killed;
}

} // namespace ProcessGroup
