#pragma once

#include "ai/LocalAgent.h"
#include "ai/SSEReader.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkRequest;
class ServerProcess;

// The local agent server: finds the agent program and a node executable, starts
// the program as a server on a loopback port, learns its password from the
// console, checks its health, reuses it while it stays healthy and serves the
// same API key, and stops it. It also holds the one protocol session opened on
// that server, to which every prompt goes.
//
// One lock serialises starting, checking and stopping the server and opening the
// session, and guards every field; a prompt's wait for its answer runs outside
// it, so several prompts may be in flight. All calls block; call them from
// background work (or a self test), never from a thread that must stay
// responsive.
class WorkBuddyRuntime final : public LocalAgent {
public:
    // The fixed waits. Tests shorten them; the texts that name them stay the same.
    struct Timings {
        std::chrono::milliseconds passwordWait{30'000};
        int healthTries = 20;
        std::chrono::milliseconds healthTimeout{4'000};
        std::chrono::milliseconds healthPause{300};
        // How much longer than a request's own time-out its answer is waited for.
        std::chrono::milliseconds fetchMargin{3'000};
        std::chrono::milliseconds connectTimeout{15'000};
        // For the "initialize" and "session/new" answers.
        std::chrono::milliseconds sessionWait{30'000};
        std::chrono::milliseconds streamTimeout{900'000};
        std::chrono::milliseconds probeTimeout{12'000};
        // How long a program that was asked to end gets before it is killed; a
        // version probe's output that has not come by then counts as none.
        std::chrono::milliseconds killGrace{3'000};
    };

    // Where the agent program and node are looked for, in order.
    struct Locations {
        QStringList cliCandidates;
        QString nodeVersionsFolder;
        QStringList nodeFallbacks;

        // The standard places, for the current home folder.
        static Locations standard();
    };

    // The API key as the user entered it (it is trimmed here).
    using KeySource = std::function<QString()>;

    WorkBuddyRuntime(const Timings& timings, const Locations& locations, KeySource apiKey);
    // Ends the server this instance started and waits for it.
    ~WorkBuddyRuntime() override;
    Q_DISABLE_COPY_MOVE(WorkBuddyRuntime)

    // The process-wide instance, created on first use and never destroyed.
    static WorkBuddyRuntime& shared();

    // For the application's end: every agent server this process started, by any
    // instance, gets the kill grace after its termination request and then has its
    // process group killed; none starts afterwards. Takes no instance's lock, so a
    // start under way cannot hold it up.
    static void endServers();

    // "wb-serve.log" in the application folder (created when missing).
    static QString logURL();

    // Looked up afresh on every call; no lock.
    std::optional<QString> cliPath() const override;
    std::optional<QString> nodePath() const override;

    Availability availability() const;

    // Asks the agent program for its version.
    Availability probe();
    // Makes sure a healthy server runs, reusing the current one when allowed.
    Availability startServer() override;
    // Stops the server and forgets the session; running becomes installed.
    void stop();

    // True when a protocol session is open (opening it, and the server, when needed).
    bool openSession();
    // The assembled reply to one prompt; absent on failure, with the reason in
    // lastFailure().
    std::optional<QString> ask(const QString& prompt, double timeout) override;
    // The most recent failure of openSession() or ask(); later successes keep it.
    std::optional<QString> lastFailure() const override;

    struct RunResult {
        QString text;
        QString hint;
        bool operator==(const RunResult&) const = default;
    };
    // Runs the agent program once with `arguments` and the server's environment.
    RunResult runOnce(const QStringList& arguments, std::chrono::milliseconds timeout);

    // The agent's configuration folder in the home folder.
    static QString resolveConfigDir();
    // The environment the agent program runs with.
    QProcessEnvironment serveEnvironment(const QString& node) const;
    static QProcessEnvironment serveEnvironment(const QString& node, QProcessEnvironment base,
                                                const QString& configDir, const QString& apiKey);
    // A loopback port that could be bound just now; 0 when none was found.
    static int pickPort();
    // The user-facing reason a refusal carries, from a prompt's "result" object.
    static std::optional<QString> explainRefusal(const QJsonObject& result);

private:
    // These run with m_lock held.
    Availability startStep();
    void stopProcess();
    bool serviceAlive();
    bool openSessionLocked();
    // The answer of a request to the server: the object it sent, or, when it
    // sent too much, the text that says so.
    struct Fetched {
        std::optional<QJsonObject> object;
        std::optional<QString> failure;
    };
    Fetched syncFetch(const QNetworkRequest& request,
                      const std::optional<QByteArray>& postBody) const;
    Fetched postJSON(const QString& path, const QJsonObject& body) const;
    SSEReader::Request acpRequest(const QJsonObject& body) const;
    QNetworkRequest healthRequest() const;
    QString currentKey() const;

    const Timings m_timings;
    const Locations m_locations;
    const KeySource m_apiKey;

    Availability m_availability;
    std::unique_ptr<ServerProcess> m_proc;
    int m_port = 0;
    QString m_password;
    QString m_connectionId;
    QString m_sessionToken;
    std::optional<QString> m_sessionId;
    std::unique_ptr<SSEReader> m_initStream;
    QString m_version;
    QString m_servedWithKey;
    mutable std::mutex m_lock;
    std::optional<QString> m_lastFailure;
};
