#include "ai/ServerProcess.h"

#include "ai/ServeConsole.h"
#include "platform/EventThread.h"
#include "platform/ProcessGroup.h"

#include <QProcess>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <signal.h>
#include <sys/wait.h>

struct ServerProcess::Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<ServeConsole> console;
    qint64 pid = 0;
    bool running = false;
    bool exited = false;
    bool terminating = false;
    std::chrono::milliseconds killGrace{0};

    void consume(const QByteArray& chunk) {
        std::lock_guard lock(mutex);
        if (!console || !console->isCollecting())
            return;
        const bool hadPassword = console->password().has_value();
        console->feed(chunk);
        if (!hadPassword && console->password())
            changed.notify_all();
    }
};

ServerProcess::ServerProcess() : m_shared(std::make_shared<Shared>()) {}

ServerProcess::~ServerProcess() {
    terminate();
}

std::optional<QString> ServerProcess::start(const Launch& launch,
                                            std::chrono::milliseconds killGrace) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->console.emplace(launch.logPath, launch.withheld);
        m_shared->killGrace = killGrace;
    }
    std::optional<QString> failure;
    EventThread::agent().run([&failure, &launch, shared = m_shared] {
        auto* process = new QProcess;
        process->setProgram(launch.program);
        process->setArguments(launch.arguments);
        process->setProcessEnvironment(launch.environment);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::MergedChannels);
        // The server and whatever it starts are ended together.
        ProcessGroup::leadOwnGroup(*process);
        QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                         [shared, process] { shared->consume(process->readAllStandardOutput()); });
        QObject::connect(process, &QProcess::finished, process, [shared, process] {
            shared->consume(process->readAllStandardOutput());
            {
                std::lock_guard lock(shared->mutex);
                shared->running = false;
                shared->exited = true;
            }
            shared->changed.notify_all();
            process->deleteLater();
        });
        process->start();
        if (!process->waitForStarted(-1)) {
            failure = process->errorString();
            delete process;
            return;
        }
        std::lock_guard lock(shared->mutex);
        shared->pid = process->processId();
        shared->running = true;
    });
    return failure;
}

std::optional<QString> ServerProcess::waitForPassword(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_shared->mutex);
    const auto found = [&] {
        return !m_shared->console || m_shared->console->password() || m_shared->exited;
    };
    m_shared->changed.wait_for(lock, limit, found);
    return m_shared->console ? m_shared->console->password() : std::nullopt;
}

void ServerProcess::stopCollecting() {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->console)
        m_shared->console->stopCollecting();
}

QString ServerProcess::collectedOutput() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->console ? m_shared->console->collected() : QString();
}

bool ServerProcess::hasExited() const {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->exited || !m_shared->running)
        return m_shared->exited;
    // The event thread may not have seen the end yet: ask without reaping, so
    // that it still does.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(m_shared->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid != 0;
}

void ServerProcess::terminate() {
    qint64 pid = 0;
    std::chrono::milliseconds grace{0};
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->running || m_shared->terminating)
            return;
        m_shared->terminating = true;
        pid = m_shared->pid;
        grace = m_shared->killGrace;
    }
    ProcessGroup::signalGroup(pid, SIGTERM);
    EventThread::agent().post([shared = m_shared, grace] {
        QTimer::singleShot(grace, EventThread::agent().context(), [shared] {
            std::lock_guard lock(shared->mutex);
            // The event thread reaps the process, so it cannot have ended unseen here.
            if (shared->running)
                ProcessGroup::signalGroup(shared->pid, SIGKILL);
        });
    });
}

bool ServerProcess::waitForExit(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->running)
        return true;
    return m_shared->changed.wait_for(lock, limit, [&] { return m_shared->exited; });
}
