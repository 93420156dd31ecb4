#include "ai/ServerProcess.h"

#include "ai/ServeConsole.h"
#include "platform/EventThread.h"
#include "platform/ProcessGroup.h"

#include <QProcess>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <cerrno>
#include <signal.h>
#include <sys/wait.h>

namespace {

// How long the end of a killed server is waited for.
constexpr std::chrono::seconds kSeenAfterKill{2};

} // namespace

struct ServerProcess::Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<ServeConsole> console;
    qint64 pid = 0;
    bool running = false;
    bool exited = false;
    // When the termination request went out; the group is killed a kill grace later.
    std::optional<std::chrono::steady_clock::time_point> endRequested;
    bool groupKilled = false;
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

    // The caller holds the mutex. Also when the server itself obeyed: what it
    // started may not have, and its group id cannot have been reused this soon.
    void killGroup() {
        if (groupKilled)
            return;
        groupKilled = true;
        ProcessGroup::signalGroup(pid, SIGKILL);
    }

    // The caller holds the mutex. Nothing is left to do for it.
    bool settled() const { return exited && (!endRequested || groupKilled); }
};

// Every server process until it is settled, so that the application's end can
// still reach one whose owner let go of it.
struct ServerProcess::Registry {
    std::mutex mutex;
    bool closed = false;
    std::vector<std::shared_ptr<Shared>> processes;
};

ServerProcess::Registry& ServerProcess::registry() {
    // Never destroyed: background work may still start or end a server while the
    // process ends.
    static Registry& instance = *new Registry;
    return instance;
}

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
        Registry& servers = registry();
        std::lock_guard registered(servers.mutex);
        if (servers.closed) {
            failure = QStringLiteral("应用正在退出");
            return;
        }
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
        {
            std::lock_guard lock(shared->mutex);
            shared->pid = process->processId();
            shared->running = true;
        }
        std::erase_if(servers.processes, [](const std::shared_ptr<Shared>& server) {
            std::lock_guard lock(server->mutex);
            return server->settled();
        });
        servers.processes.push_back(shared);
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

bool ServerProcess::requestEnd(Shared& shared) {
    qint64 pid = 0;
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.running || shared.endRequested)
            return false;
        shared.endRequested = std::chrono::steady_clock::now();
        pid = shared.pid;
    }
    ProcessGroup::signalGroup(pid, SIGTERM);
    return true;
}

void ServerProcess::terminate() {
    if (!requestEnd(*m_shared))
        return;
    EventThread::agent().post([shared = m_shared] {
        QTimer::singleShot(shared->killGrace, EventThread::agent().context(), [shared] {
            std::lock_guard lock(shared->mutex);
            shared->killGroup();
        });
    });
}

void ServerProcess::finishEnd(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    if (!shared.endRequested)
        return;
    shared.changed.wait_until(lock, *shared.endRequested + shared.killGrace,
                              [&] { return shared.exited; });
    shared.killGroup();
    // The event thread reaps the process and says so.
    shared.changed.wait_for(lock, kSeenAfterKill, [&] { return shared.exited; });
}

void ServerProcess::end() {
    requestEnd(*m_shared);
    finishEnd(*m_shared);
}

void ServerProcess::endAll() {
    std::vector<std::shared_ptr<Shared>> servers;
    {
        Registry& all = registry();
        std::lock_guard lock(all.mutex);
        all.closed = true;
        servers.swap(all.processes);
    }
    // All are asked first, so that their graces run side by side.
    for (const std::shared_ptr<Shared>& server : servers)
        requestEnd(*server);
    for (const std::shared_ptr<Shared>& server : servers)
        finishEnd(*server);
}
