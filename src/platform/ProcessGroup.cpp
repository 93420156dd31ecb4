#include "platform/ProcessGroup.h"

#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace ProcessGroup {

void leadOwnGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void signalGroup(qint64 leader, int signalNumber) {
    if (leader > 0)
        ::kill(-pid_t(leader), signalNumber);
}

} // namespace ProcessGroup
