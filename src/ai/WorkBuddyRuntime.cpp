/*
 * Finds the agent program and a node executable, launches them as a loopback server and tracks
 * that server until it is stopped. startServer() runs startStep() under m_lock, which either keeps
 * the current server after a health request or clears the old state through stopProcess() and
 * launches anew: pick a port, begin the log, start, wait for the password on the console, then
 * poll health. The port and password learned there are what healthRequest() builds on. probe()
 * takes another path: it runs the program once without the lock and takes it only to store the
 * outcome, and the version it found labels a later running server.
 */
#include "ai/WorkBuddyRuntime.h"

#include "ai/AIBridge.h"
#include "ai/ServeConsole.h"
#include "ai/ServerProcess.h"
#include "platform/AppPaths.h"
#include "platform/CappedReply.h"
#include "platform/Clock.h"
#include "platform/ProcessGroup.h"
#include "platform/TextUnits.h"
#include "platform/UnreadLimit.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRandomGenerator>

namespace {

constexpr const char* kBundleProgram =
    "/Applications/WorkBuddy.app/Contents/Resources/app.asar.unpacked/cli/bin/codebuddy";
constexpr const char* kOtherBundleProgram =
    "/Applications/CodeBuddy.app/Contents/Resources/app.asar.unpacked/cli/bin/codebuddy";

// Removed from the server's environment: proxies would catch its loopback and
// model traffic, and these override the agent's own configuration.
constexpr const char* kDeniedVariables[] = {
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "http_proxy",
    "https_proxy",
    "ALL_PROXY",
    "all_proxy",
    "CODEBUDDY_MCP_CONFIG",
    "CODEBUDDY_SERVICE_PROXY_URL",
    "PYTHONPATH",
    "CODEBUDDY_BASE_URL",
    "CODEBUDDY_API_KEY_HELPER",
};

// A folder normally has its execute bit set too, so the isFile() test keeps a folder of that name
// from passing. QFileInfo follows symbolic links, so a link to an executable counts.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// ---- Locations and environment ----

WorkBuddyRuntime::Locations WorkBuddyRuntime::Locations::standard() {
    const QString home = QDir::homePath();
    Locations locations;
    // cliPath() takes the first candidate that is executable, so the system-wide bundles win over
    // a copy under the home folder. The constant starts with a slash, so appending it to the home
    // path gives the same layout below it.
    locations.cliCandidates = {QString::fromLatin1(kBundleProgram),
                               QString::fromLatin1(kOtherBundleProgram),
                               home + QString::fromLatin1(kBundleProgram)};
    locations.nodeVersionsFolder = home + QStringLiteral("/.workbuddy/binaries/node/versions");
    locations.nodeFallbacks = {QStringLiteral("/opt/homebrew/bin/node"),
                               QStringLiteral("/usr/local/bin/node")};
#ifndef Q_OS_MACOS
    // Where the system's package manager puts node.
    locations.nodeFallbacks.append(QStringLiteral("/usr/bin/node"));
#endif
    return locations;
}

WorkBuddyRuntime::WorkBuddyRuntime(const Timings& timings, const Locations& locations,
                                   KeySource apiKey)
    : m_timings(timings), m_locations(locations), m_apiKey(std::move(apiKey)) {}

WorkBuddyRuntime::~WorkBuddyRuntime() {
    // The server is moved out under the lock and ended after it is released, because end() can
    // block for the kill grace and a little more. With m_proc already empty, stopProcess() only
    // cancels the stream and clears the session and server fields.
    std::unique_ptr<ServerProcess> proc;
    {
        std::lock_guard lock(m_lock);
        proc = std::move(m_proc);
        stopProcess();
    }
    if (proc)
        proc->end();
}

// The key source reads the configuration at each call instead of capturing a value, so startStep()
// notices a key changed since the server was launched.
WorkBuddyRuntime& WorkBuddyRuntime::shared() {
    // Never destroyed: background work may still ask it while the process ends.
    static WorkBuddyRuntime* const runtime = new WorkBuddyRuntime(
        Timings(), Locations::standard(), [] { return AIBridge::shared().config().apiKey; });
    return *runtime;
}

void WorkBuddyRuntime::endServers() {
    ServerProcess::endAll();
}

QString WorkBuddyRuntime::logURL() {
    return AppPaths::appFile(QStringLiteral("wb-serve.log"));
}

std::optional<QString> WorkBuddyRuntime::cliPath() const {
    for (const QString& candidate : m_locations.cliCandidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> WorkBuddyRuntime::nodePath() const {
    const QDir versions(m_locations.nodeVersionsFolder);
    // A missing or unreadable versions folder is no error; the search goes on with the fallbacks.
    if (versions.exists() && versions.isReadable()) {
        QStringList names =
            versions.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Plain text order, character by character: 9.0.0 comes before 20.1.0.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return QString::compare(a, b) > 0; });
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString node = versions.filePath(name) + QStringLiteral("/bin/node");
            // A version folder without an executable bin/node is passed over, and the next one in
            // descending order is tried.
            if (isExecutableFile(node))
                return node;
        }
    }
    for (const QString& fallback : m_locations.nodeFallbacks) {
        if (isExecutableFile(fallback))
            return fallback;
    }
    return std::nullopt;
}

QString WorkBuddyRuntime::resolveConfigDir() {
    const QString home = QDir::homePath();
    const QStringList folders = {home + QStringLiteral("/.workbuddy"),
                                 home + QStringLiteral("/.codebuddy")};
    // Credentials outrank mere existence, hence two passes. If both folders exist but just
    // .codebuddy holds .credentials.json, the first pass returns .codebuddy; a single pass testing
    // existence would have stopped at .workbuddy.
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + QStringLiteral("/.credentials.json")))
            return folder;
    }
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder))
            return folder;
    }
    // With neither folder present the first path is still returned, so callers must not assume
    // that it exists.
    return folders.first();
}

QString WorkBuddyRuntime::currentKey() const {
    // An empty std::function would throw when called, so a missing source counts as an empty key.
    // Trimming here means that a stray space or line break neither reaches the server nor makes
    // startStep() see a different key.
    return m_apiKey ? m_apiKey().trimmed() : QString();
}

QProcessEnvironment WorkBuddyRuntime::serveEnvironment(const QString& node) const {
    return serveEnvironment(node, QProcessEnvironment::systemEnvironment(), resolveConfigDir(),
                            currentKey());
}

// Everything but the check for the product configuration file comes in as an argument, so the
// result does not depend on the calling process's own environment or key.
QProcessEnvironment WorkBuddyRuntime::serveEnvironment(const QString& node,
                                                       QProcessEnvironment base,
                                                       const QString& configDir,
                                                       const QString& apiKey) {
    for (const char* name : kDeniedVariables)
        base.remove(QString::fromLatin1(name));
    base.insert(QStringLiteral("CODEBUDDY_FORCE_LITE_WB_BUNDLE"), QStringLiteral("1"));
    base.insert(QStringLiteral("CODEBUDDY_CONFIG_DIR"), configDir);
    base.insert(QStringLiteral("WORKBUDDY_CONFIG_DIR"), configDir);
    const QString productConfig = configDir + QStringLiteral("/cache/acc-product-config-v3.json");
    if (QFileInfo::exists(productConfig))
        base.insert(QStringLiteral("ACC_PRODUCT_CONFIG_PATH"), productConfig);
    // With no key entered, a CODEBUDDY_API_KEY already in the base environment is left as it is.
    if (!apiKey.isEmpty())
        base.insert(QStringLiteral("CODEBUDDY_API_KEY"), apiKey);

    const QString path = base.contains(QStringLiteral("PATH")) ? base.value(QStringLiteral("PATH"))
                                                               : QStringLiteral("/usr/bin:/bin");
    QStringList parts = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Cuts the file name off: "/opt/homebrew/bin/node" gives "/opt/homebrew/bin". The clamp to 0
    // covers a path without a slash, where lastIndexOf() returns -1 and left() would return the
    // whole string.
    const QString nodeFolder =
        node.left(std::max<qsizetype>(node.lastIndexOf(QLatin1Char('/')), 0));
    // Each missing folder goes to the front, so the last in this list ends up first. Node in
    // /x/bin and a PATH of /usr/bin:/bin give
    // /usr/local/bin:/opt/homebrew/bin:/x/bin:/usr/bin:/bin. A folder already in PATH keeps its
    // place. The exact node is therefore also passed on by its full path below.
    for (const QString& folder :
         {nodeFolder, QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")}) {
        if (!parts.contains(folder))
            parts.prepend(folder);
    }
    base.insert(QStringLiteral("PATH"), parts.join(QLatin1Char(':')));
    base.insert(QStringLiteral("CODEBUDDY_NODE_BIN"), node);
    return base;
}

int WorkBuddyRuntime::pickPort() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        // The upper bound is exclusive, so ports run from 21000 to 60000.
        const int port = QRandomGenerator::global()->bounded(21000, 60001);
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0)
            continue;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding is the test itself. The socket is closed straight afterwards, since the server
        // has to bind the same port; nothing reserves it in between, so another program could
        // still take it.
        const bool bound =
            ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        if (bound)
            return port;
    }
    return 0;
}

// ---- Requests ----

// The health and connect answers are small objects; no real one comes near this.
constexpr qint64 kFetchCap = 16 * CappedReply::kMiB;

WorkBuddyRuntime::Fetched
WorkBuddyRuntime::syncFetch(const QNetworkRequest& request,
                            const std::optional<QByteArray>& postBody) const {
    // The manager and the event loop are local, so this works on a background thread that runs no
    // loop of its own. The declaration order matters: the reply is destroyed before the manager it
    // came from, and the capped reader before the reply it refers to.
    QNetworkAccessManager network;
    // The server listens on loopback; no proxy may stand in between.
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(postBody ? UnreadLimit::post(network, request, *postBody)
                                                  : network.get(request));
    CappedReply capped(*reply, kFetchCap);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The request's transfer time-out restarts whenever bytes arrive, so a trickling answer could
    // outlast it. This timer bounds the whole exchange: with the default health time-out, 4000 +
    // 3000 = 7000 ms.
    deadline.start(std::chrono::milliseconds(request.transferTimeout()) + m_timings.fetchMargin);
    // A reply that has already finished will not emit finished() again, and the loop would then
    // run until the deadline.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        // Too late: whatever it brings now is ignored.
        reply->abort();
        return {};
    }
    const QByteArray body = capped.body();
    if (capped.overCap())
        return {std::nullopt, capped.failure()};
    // Text that is not valid JSON yields a null document, so it is treated like an array: neither
    // an object nor a failure text is returned.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    return {document.object(), std::nullopt};
}

QNetworkRequest WorkBuddyRuntime::healthRequest() const {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port) +
                                 QStringLiteral("/api/v1/health")));
    // syncFetch() reads this value back to work out its own deadline, so a request without it
    // would be given the margin alone.
    request.setTransferTimeout(int(m_timings.healthTimeout.count()));
    request.setRawHeader("Authorization", "Bearer " + m_password.toUtf8());
    request.setRawHeader("x-codebuddy-request", "1");
    return request;
}

// Needs m_lock held. The port and password are tested first because stopProcess() resets both,
// which makes a stopped server count as not alive without a request.
bool WorkBuddyRuntime::serviceAlive() {
    if (m_port <= 0 || m_password.isEmpty())
        return false;
    // A server that has ended is not asked.
    if (m_proc && m_proc->hasExited())
        return false;
    return syncFetch(healthRequest(), std::nullopt).object.has_value();
}

// ---- Starting and stopping ----

WorkBuddyRuntime::Availability WorkBuddyRuntime::availability() const {
    std::lock_guard lock(m_lock);
    return m_availability;
}

WorkBuddyRuntime::Availability WorkBuddyRuntime::startServer() {
    // Held for the whole start, including the wait for the password and the health tries, so
    // availability() and stop() block until it is through. A second caller then finds the finished
    // server and reuses it.
    std::lock_guard lock(m_lock);
    return startStep();
}

WorkBuddyRuntime::Availability WorkBuddyRuntime::startStep() {
    // The conditions run from cheap to costly, and the health request goes out just for a server
    // believed to be running. The key is compared because a server receives it through its
    // environment at launch; a changed key needs a new process.
    if (m_availability.kind == Availability::Kind::running && m_port > 0 && serviceAlive() &&
        m_servedWithKey == currentKey())
        return m_availability;
    // Reached whenever the current server cannot be reused, so the steps below start with no
    // process, session, port or password left from an earlier one.
    stopProcess();

    const std::optional<QString> cli = cliPath();
    const std::optional<QString> node = nodePath();
    if (!cli || !node)
        return m_availability = Availability::notInstalled();
    const QString key = currentKey();

    const int port = pickPort();
    if (port == 0)
        return m_availability = Availability::failed(QStringLiteral("找不到可用端口"));

    const QString log = logURL();
    // The log is begun before the launch because the server's console is given the same path in
    // start().
    ServeConsole::startLog(log, (QStringLiteral("=== ") + Clock::defaultDescription(Clock::now()) +
                                 QStringLiteral(" serve on ") + QString::number(port) +
                                 QStringLiteral(" ===\n"))
                                    .toUtf8());

    auto proc = std::make_unique<ServerProcess>();
    const ServerProcess::Launch launch{
        *node,
        {*cli, QStringLiteral("--serve"), QStringLiteral("--port"), QString::number(port)},
        serveEnvironment(*node),
        log,
        key,
    };
    // On failure the local object is dropped and m_proc stays empty, so no later call mistakes it
    // for a server.
    if (const std::optional<QString> failure = proc->start(launch, m_timings.killGrace))
        return m_availability = Availability::failed(QStringLiteral("服务启动失败：") + *failure);
    // Stored before the wait, so that a server which never gets healthy is still owned and the
    // next stopProcess() can end it.
    m_proc = std::move(proc);
    m_port = port;
    m_servedWithKey = key;

    // Returns early when the process ends, so a program that crashes at once does not cost the
    // full wait.
    const std::optional<QString> password = m_proc->waitForPassword(m_timings.passwordWait);
    m_proc->stopCollecting();

    if (password) {
        m_password = *password;
        // The password can appear before the server answers requests, hence the repeated tries.
        // When connections are refused at once, the default 20 tries with 300 ms pauses give it
        // about 6 seconds; tries that run into their deadline take longer.
        for (int attempt = 0; attempt < m_timings.healthTries; ++attempt) {
            // A server that has ended will not become healthy.
            if (m_proc->hasExited())
                break;
            if (m_port > 0 && !m_password.isEmpty() &&
                syncFetch(healthRequest(), std::nullopt).object.has_value())
                return m_availability = Availability::running(
                           m_version.isEmpty() ? QStringLiteral("WorkBuddy") : m_version, m_port);
            std::this_thread::sleep_for(m_timings.healthPause);
        }
        // Also reached when the server ended during the tries. The process object stays in m_proc;
        // since the state is not running, the next startStep() goes through stopProcess() first.
        return m_availability = Availability::failed(QStringLiteral("服务起来了但健康检查没通过"));
    }

    QString output = m_proc->collectedOutput();
    // The tail below is shown to the user: a key the program echoed must not be.
    if (!key.isEmpty())
        output.replace(key, QStringLiteral("***"));
    // terminate() does not wait, so the caller gets the failure without sitting through the kill
    // grace. The output was copied out above, before the object goes away.
    m_proc->terminate();
    m_proc.reset();
    QString detail;
    // Searched in the whole output, because the marker may lie before the last 160 characters that
    // the next case shows.
    if (output.contains(QLatin1String("MODULE_NOT_FOUND")))
        detail = QStringLiteral("CLI 的 bundle 分派失败（缺 dist 产物）");
    else if (!output.isEmpty())
        detail =
            TextUnits::rightCharacters(output, 160).replace(QLatin1Char('\n'), QLatin1Char(' ')) +
            QStringLiteral("…");
    else
        detail = QStringLiteral("CLI 没有任何输出");
    return m_availability =
               Availability::failed(QStringLiteral("服务 30 秒内没起来：") + detail +
                                    QStringLiteral("（日志见 ") + log + QStringLiteral("）"));
}

// Needs m_lock held and leaves m_availability alone, so each caller sets the state that fits. The
// init stream is cancelled before its server is asked to end, and the session values go with it
// because they belong to that one server. The server is not waited for.
void WorkBuddyRuntime::stopProcess() {
    if (m_initStream) {
        m_initStream->cancel();
        m_initStream.reset();
    }
    m_sessionId.reset();
    m_connectionId.clear();
    m_sessionToken.clear();
    if (m_proc) {
        m_proc->terminate();
        m_proc.reset();
    }
    m_port = 0;
    m_password.clear();
    m_servedWithKey.clear();
}

void WorkBuddyRuntime::stop() {
    std::lock_guard lock(m_lock);
    stopProcess();
    // Other states keep their meaning: a failure or a missing installation is not turned into
    // installed by stopping.
    if (m_availability.kind == Availability::Kind::running)
        m_availability = Availability::installed(m_availability.version);
}

// ---- Version probe ----

WorkBuddyRuntime::RunResult WorkBuddyRuntime::runOnce(const QStringList& arguments,
                                                      std::chrono::milliseconds timeout) {
    // Takes no lock and reads just the constant members, so a probe can run the program while a
    // server start holds m_lock.
    const std::optional<QString> cli = cliPath();
    const std::optional<QString> node = nodePath();
    if (!cli || !node)
        return {QString(), QStringLiteral("找不到 CLI")};

    // On the heap: a program that not even SIGKILL ends is handed over, and the
    // probe goes on.
    auto owned = std::make_unique<QProcess>();
    QProcess& process = *owned;
    process.setProgram(*node);
    process.setArguments(QStringList{*cli} + arguments);
    process.setProcessEnvironment(serveEnvironment(*node));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    ProcessGroup::leadOwnGroup(process);
    process.start();
    // This unlimited wait covers the launch alone; the time-out applies afterwards, in
    // endWithin().
    if (!process.waitForStarted(-1))
        return {QString(), QStringLiteral("启动失败")};

    QByteArray output;
    // When it ignored the request to end, what it printed does not count.
    if (ProcessGroup::endWithin(owned, timeout, m_timings.killGrace) !=
        ProcessGroup::Ending::killed)
        output = process.readAll();
    // Output that cannot be decoded becomes empty text, just like that of a killed program, and so
    // gets the "no output" hint.
    const QString text = Utf8::decodeStrict(output).value_or(QString());
    return {text,
            text.isEmpty() ? QStringLiteral("无输出") : TextUnits::rightCharacters(text, 200)};
}

WorkBuddyRuntime::Availability WorkBuddyRuntime::probe() {
    Availability result;
    std::optional<QString> version;
    if (!cliPath()) {
        result = Availability::notInstalled();
    } else if (!nodePath()) {
        result = Availability::failed(QStringLiteral("本机没有 node，CLI 启动不了"));
    } else {
        const RunResult run = runOnce({QStringLiteral("--version")}, m_timings.probeTimeout);
        // Both output channels are merged, so warnings may come before the version. The last
        // non-empty line is taken: "warning\n2.1.0\n" gives 2.1.0.
        const QStringList lines = run.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.isEmpty()) {
            result = Availability::failed(run.hint);
        } else {
            version = lines.last();
            result = Availability::installed(*version);
        }
    }
    // Locked only now, since the program run above may take the whole probe time-out and should
    // not hold up other calls.
    std::lock_guard lock(m_lock);
    // A failed probe keeps the version found earlier, which startStep() shows for a running
    // server; until one is known it shows "WorkBuddy".
    if (version)
        m_version = *version;
    return m_availability = result;
}
