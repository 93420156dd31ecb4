/*
 * Turns a termination signal into an ordinary quit by way of a pipe: the handler writes the
 * signal's number, and a notifier in the event loop reads it, records it and quits. The pipe and
 * notifier exist before the handlers are set, so a handler has somewhere to write.
 */
#include "app/TerminationSignals.h"

#include "platform/DevLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace TerminationSignals {

namespace {

int g_pipe[2] = {-1, -1};
int g_received = 0;

// Only async-signal-safe work here: the signal's number, as one byte, into the pipe.
void onSignal(int signal) {
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    // write() may change errno under the code that was interrupted.
    errno = saved;
}

} // namespace

void install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0)
        return;
    // Non-blocking, so the handler does not wait on a full pipe and the drain loop ends once the
    // pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        DevLog::write(QStringLiteral("termination signals not handled: ") +
                      QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char drained[64];
        while (::read(g_pipe[0], drained, sizeof drained) > 0) {
            if (g_received == 0)
                g_received = drained[0];
        }
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int received() {
    return g_received;
}

} // namespace TerminationSignals
