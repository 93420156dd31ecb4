#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// The agent server as a child process on the agent's event thread. Its console
// (standard output and error together) is read for the whole life of the process,
// so a chatty server never blocks on a full pipe; while the manager collects, it
// goes through a ServeConsole into the log. Safe to use from any thread.
class ServerProcess final {
public:
    struct Launch {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        QString logPath;
        QString withheld; // a secret the log must not hold
    };

    ServerProcess();
    // Does not wait: the process is asked to end, and its group is killed a kill
    // grace later.
    ~ServerProcess();
    Q_DISABLE_COPY_MOVE(ServerProcess)

    // Starts the program; the platform's description of the failure when it could
    // not, or when endAll() has run.
    std::optional<QString> start(const Launch& launch, std::chrono::milliseconds killGrace);

    // Waits until the console has shown the password, the process has ended, or
    // `limit` has passed; the password when it was found.
    std::optional<QString> waitForPassword(std::chrono::milliseconds limit);
    // From now on the console is read and thrown away.
    void stopCollecting();
    QString collectedOutput() const;

    bool hasExited() const;
    // A termination request to the process and what it started; its process group
    // is killed after the kill grace.
    void terminate();
    // Ends the process before returning: the termination request when it had none,
    // at most the kill grace after that request for it to end, then the kill of its
    // group, and a short wait until its end is seen.
    void end();

    // The same for every server process still running or not yet killed, all at
    // once; no server starts afterwards. For the application's end, after which
    // nothing would be left to kill a server that ignores the request.
    static void endAll();

private:
    struct Shared;
    struct Registry;
    static Registry& registry();
    static bool requestEnd(Shared& shared);
    static void finishEnd(Shared& shared);

    std::shared_ptr<Shared> m_shared;
};
