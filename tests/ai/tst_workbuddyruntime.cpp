#include "TestMain.h"

#include "AddressLimit.h"
#include "AgentStandIn.h"
#include "BoundedCall.h"
#include "FreezableDisk.h"
#include "ProcessTable.h"

#include "ai/ServeConsole.h"
#include "ai/WorkBuddyRuntime.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

#include <signal.h>
#include <sys/stat.h>

using Availability = WorkBuddyRuntime::Availability;
using namespace std::chrono_literals;

// Lets QTest keep Availability values in data columns, which store them as QVariant; addColumn and
// QFETCH need the type to be known to the meta-type system.
Q_DECLARE_METATYPE(Availability)

char* toString(const Availability& availability) {
    // QCOMPARE finds this overload by argument-dependent lookup, so it has to sit in the type's
    // own namespace rather than in the unnamed one below. The returned array is heap-allocated and
    // QTest frees it after printing a mismatch.
    return QTest::toString(availability.toString());
}

namespace {

// Agreed between the parent, which passes it in consoleWithoutEndUnderAnAddressLimit, and main,
// which looks for it.
constexpr const char* kStartSwitch = "--start-server";

// Guards g_key, since the runtime reads the key through a callback and may do so on a thread other
// than the one that calls setKey.
QMutex g_keyMutex;
QString g_key;

void setKey(const QString& key) {
    QMutexLocker lock(&g_keyMutex);
    g_key = key;
}

QString currentKey() {
    QMutexLocker lock(&g_keyMutex);
    return g_key;
}

// Hands over the address of currentKey, not a key, so a setKey made after construction is seen by
// the next start; reuseAndRestart depends on that. The default locations are evaluated at each
// call.
std::unique_ptr<WorkBuddyRuntime> makeRuntime(
    const WorkBuddyRuntime::Locations& locations = WorkBuddyRuntime::Locations::standard()) {
    return std::make_unique<WorkBuddyRuntime>(AgentStandIn::timings(), locations, &currentKey);
}

QString home() {
    return TempHome::instance()->path();
}

// Gives an empty array for a file that can't be opened as well as for an empty one, so callers
// must check for expected content and not only for the absence of something.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The checks in here return from this helper only; after a failed one the calling test still runs
// on, with the failure recorded.
void writeExecutable(const QString& path, const QByteArray& bytes, bool executable = true) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The permissions replace the whole set the file was created with, so the result is 0600 or
    // 0700 whatever the umask is.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QVERIFY(file.setPermissions(permissions));
}

// With no records the index is -1 and value() yields an empty object, whose pid then reads as 0.
// Version runs are recorded under "start" too, so this is the latest launch of any kind, not just
// the latest server.
QJsonObject lastStart() {
    return AgentStandIn::records(QStringLiteral("start"))
        .value(AgentStandIn::records(QStringLiteral("start")).size() - 1);
}

// JSON numbers are doubles, which hold process ids exactly. A missing field gives 0, which callers
// can tell from a real process.
qint64 pidOf(const QJsonObject& record) {
    return qint64(record.value("pid").toDouble());
}

} // namespace

// QTest runs these slots in the order they are declared and feeds a test from the slot of the same
// name ending in _data. New tests that start a server belong above endServersEndsEveryServer.
class TestWorkBuddyRuntime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void availabilityText_data();
    void availabilityText();
    void cliPath();
    void nodePath_data();
    void nodePath();
    void resolveConfigDir_data();
    void resolveConfigDir();
    void serveEnvironment_data();
    void serveEnvironment();
    void serverGetsItsEnvironment();
    void reuseAndRestart();
    void startFailures_data();
    void startFailures();
    void startFailureHidesTheKey();
    void notInstalled();
    void launchFailure();
    void logHoldsNoSecret_data();
    void logHoldsNoSecret();
    void chattyServerNeverBlocks();
    void consoleWithoutEndUnderAnAddressLimit();
    void probe_data();
    void probe();
    void probeHeldByAFrozenDisk();
    void probeWithoutNode();
    void stopRules();
    void stopEndsStubbornServer();
    void endServersEndsEveryServer();
};

// A QSKIP in this slot skips the whole class, not just one test.
void TestWorkBuddyRuntime::initTestCase() {
    if (AgentStandIn::systemNode().isEmpty())
        QSKIP("node is not installed; the stand-in agent cannot run");
    for (const QString& candidate : WorkBuddyRuntime::Locations::standard().cliCandidates.mid(0, 2))
        if (QFileInfo::exists(candidate))
            QSKIP("a real agent program is installed at a fixed location");
}

void TestWorkBuddyRuntime::init() {
    QDir(home() + "/.codebuddy").removeRecursively();
    QFile::remove(home() + "/.workbuddy/.credentials.json");
    AgentStandIn::install();
    AgentStandIn::setControl({});
    AgentStandIn::clearRecords();
    setKey({});
}

// Runs even when a failed check has left the test early, so the fixed time set by logHoldsNoSecret
// can't leak into later tests.
void TestWorkBuddyRuntime::cleanup() {
    Clock::setSource({});
}

// The text form is also what the child process prints, and its parent matches the start of it, so
// a change of format affects consoleWithoutEndUnderAnAddressLimit as well.
void TestWorkBuddyRuntime::availabilityText_data() {
    QTest::addColumn<Availability>("availability");
    QTest::addColumn<QString>("text");
    QTest::newRow("installed") << Availability::installed("2.1") << "installed(version: \"2.1\")";
    QTest::newRow("running") << Availability::running("WorkBuddy", 40123)
                             << "running(version: \"WorkBuddy\", port: 40123)";
    QTest::newRow("failed") << Availability::failed("找不到可用端口")
                            << QStringLiteral("failed(\"找不到可用端口\")");
    QTest::newRow("unknown") << Availability::unknown() << "unknown";
    QTest::newRow("not installed") << Availability::notInstalled() << "notInstalled";
}

void TestWorkBuddyRuntime::availabilityText() {
    QFETCH(Availability, availability);
    QFETCH(QString, text);
    QCOMPARE(availability.toString(), text);
}

// One runtime is asked three times while the disk changes beneath it, which shows that the path is
// looked up afresh at each call. A program that exists but has lost its execute permission counts
// as absent.
void TestWorkBuddyRuntime::cliPath() {
    const auto runtime = makeRuntime();
    const QString program = AgentStandIn::install();
    QCOMPARE(runtime->cliPath(), std::optional<QString>(program));

    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(runtime->cliPath(), std::nullopt);

    AgentStandIn::uninstall();
    QCOMPARE(runtime->cliPath(), std::nullopt);
}

void TestWorkBuddyRuntime::nodePath_data() {
    QTest::addColumn<QStringList>("executable");
    QTest::addColumn<QStringList>("notExecutable");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QString>("expected");

    // Names are compared as text, not as version numbers: "9.11.2" beats "20.11.1" because '9'
    // sorts after '2', although 20 is the larger number.
    QTest::newRow("descending plain-text order")
        << QStringList{"18.19.0", "20.11.1", "9.11.2"} << QStringList() << true << "9.11.2";
    QTest::newRow("hidden folder never chosen")
        << QStringList{".99.0", "1.0.0"} << QStringList() << true << "1.0.0";
    // 9.0.0 comes first in descending order but its node lacks the execute permission, so the
    // search goes on to 8.0.0 and does not give up or fall back.
    QTest::newRow("folder without an executable node skipped")
        << QStringList{"8.0.0"} << QStringList{"9.0.0"} << true << "8.0.0";
    QTest::newRow("no version qualifies")
        << QStringList() << QStringList{"9.0.0"} << true << "fallback";
    QTest::newRow("no versions folder") << QStringList() << QStringList() << true << "fallback";
    QTest::newRow("nothing anywhere") << QStringList() << QStringList() << false << "";
}

void TestWorkBuddyRuntime::nodePath() {
    QFETCH(QStringList, executable);
    QFETCH(QStringList, notExecutable);
    QFETCH(bool, fallback);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString versions = dir.filePath("versions");
    for (const QString& name : executable)
        writeExecutable(versions + "/" + name + "/bin/node", "#!/bin/sh\n");
    for (const QString& name : notExecutable)
        writeExecutable(versions + "/" + name + "/bin/node", "#!/bin/sh\n", false);
    if (fallback)
        writeExecutable(dir.filePath("fallback/node"), "#!/bin/sh\n");

    WorkBuddyRuntime::Locations locations;
    locations.nodeVersionsFolder = versions;
    // The first fallback never exists, so a result of the second shows that the list is walked
    // past missing entries.
    locations.nodeFallbacks = {dir.filePath("missing/node"), dir.filePath("fallback/node")};
    const auto runtime = makeRuntime(locations);

    // Stays empty when the row expects no node at all; "fallback" is a marker for the fallback
    // path, and other texts name a version folder.
    std::optional<QString> wanted;
    if (expected == "fallback")
        wanted = dir.filePath("fallback/node");
    else if (!expected.isEmpty())
        wanted = versions + "/" + expected + "/bin/node";
    QCOMPARE(runtime->nodePath(), wanted);
}

void TestWorkBuddyRuntime::resolveConfigDir_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("expected");

    // A folder is named even when none exists, so callers always get a path and must not take it
    // as proof that the folder is there.
    QTest::newRow("neither exists") << QStringList() << QStringList() << ".workbuddy";
    QTest::newRow("only the second exists")
        << QStringList() << QStringList{".codebuddy"} << ".codebuddy";
    QTest::newRow("both exist") << QStringList() << QStringList{".workbuddy", ".codebuddy"}
                                << ".workbuddy";
    // Credentials outweigh mere existence: .workbuddy is there and comes first in the order, yet
    // .codebuddy wins because only it holds the file.
    QTest::newRow("credentials only in the second")
        << QStringList{".codebuddy/.credentials.json"} << QStringList{".workbuddy"} << ".codebuddy";
    QTest::newRow("credentials in both")
        << QStringList{".workbuddy/.credentials.json", ".codebuddy/.credentials.json"}
        << QStringList() << ".workbuddy";
}

void TestWorkBuddyRuntime::resolveConfigDir() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, expected);
    QDir(home() + "/.workbuddy").removeRecursively();
    QDir(home() + "/.codebuddy").removeRecursively();
    for (const QString& folder : folders)
        TempHome::instance()->makeDir(folder);
    for (const QString& file : files)
        TempHome::instance()->writeFile(file, "{}");
    QCOMPARE(WorkBuddyRuntime::resolveConfigDir(), home() + "/" + expected);
}

// The rule for PATH behind these rows: of /usr/local/bin, /opt/homebrew/bin and the node's own
// folder, those not yet listed go to the front in that order, and those already listed keep their
// place.
void TestWorkBuddyRuntime::serveEnvironment_data() {
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("productConfig");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("present"); // NAME=value
    QTest::addColumn<QStringList>("absent");

    const QStringList denied = {"HTTP_PROXY",
                                "HTTPS_PROXY",
                                "http_proxy",
                                "https_proxy",
                                "ALL_PROXY",
                                "all_proxy",
                                "CODEBUDDY_MCP_CONFIG",
                                "CODEBUDDY_SERVICE_PROXY_URL",
                                "PYTHONPATH",
                                "CODEBUDDY_BASE_URL",
                                "CODEBUDDY_API_KEY_HELPER"};

    // Only /usr/local/bin is missing here, so it alone is put in front, and /opt/homebrew/bin
    // stays last and is not listed twice.
    QTest::newRow("node folder already on PATH")
        << QStringList{"PATH=/usr/bin:/opt/homebrew/bin"} << "/opt/homebrew/bin/node"
        << "" << false << "/usr/local/bin:/usr/bin:/opt/homebrew/bin" << QStringList()
        << QStringList{"CODEBUDDY_API_KEY", "ACC_PRODUCT_CONFIG_PATH"};
    // Splitting "/usr/bin::/bin:" yields two empty parts. On Unix an empty part of PATH means the
    // current folder, so dropping them changes what can be found.
    QTest::newRow("all three folders missing, empty parts dropped")
        << QStringList{"PATH=/usr/bin::/bin:"} << "/n/v1/bin/node"
        << "" << false << "/usr/local/bin:/opt/homebrew/bin:/n/v1/bin:/usr/bin:/bin"
        << QStringList() << QStringList();
    // Without an inherited PATH, /usr/bin:/bin serves as the base, so the server can still find
    // the system's tools.
    QTest::newRow("no PATH at all")
        << QStringList() << "/n/v1/bin/node"
        << "" << false << "/usr/local/bin:/opt/homebrew/bin:/n/v1/bin:/usr/bin:/bin"
        << QStringList() << QStringList();
    // KEEP=1 rides along to show that removal goes by name and leaves unrelated variables alone.
    QStringList everything = {"PATH=/bin", "KEEP=1"};
    for (const QString& name : denied)
        everything << name + "=x";
    QTest::newRow("proxies and overrides removed")
        << everything << "/bin/node"
        << "" << false << "/usr/local/bin:/opt/homebrew/bin:/bin" << QStringList{"KEEP=1"}
        << denied;
    QTest::newRow("key replaces an inherited one")
        << QStringList{"PATH=/bin", "CODEBUDDY_API_KEY=old"} << "/bin/node"
        << "sk-new" << false << "/usr/local/bin:/opt/homebrew/bin:/bin"
        << QStringList{"CODEBUDDY_API_KEY=sk-new"} << QStringList();
    // An empty key means that none is configured, not that the key should be cleared: the value
    // inherited from the environment survives. Compare the row above, where a configured key
    // replaces it.
    QTest::newRow("no key keeps an inherited one")
        << QStringList{"PATH=/bin", "CODEBUDDY_API_KEY=old"} << "/bin/node"
        << "" << false << "/usr/local/bin:/opt/homebrew/bin:/bin"
        << QStringList{"CODEBUDDY_API_KEY=old"} << QStringList();
    // The configuration folder is a temporary one whose path is known only when the test runs, so
    // <config> stands in the row and is replaced during the comparison.
    QTest::newRow("cached product configuration")
        << QStringList{"PATH=/bin"} << "/bin/node"
        << "" << true << "/usr/local/bin:/opt/homebrew/bin:/bin"
        << QStringList{"ACC_PRODUCT_CONFIG_PATH=<config>/cache/acc-product-config-v3.json"}
        << QStringList();
}

void TestWorkBuddyRuntime::serveEnvironment() {
    QFETCH(QStringList, base);
    QFETCH(QString, node);
    QFETCH(QString, key);
    QFETCH(bool, productConfig);
    QFETCH(QString, path);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    QTemporaryDir config;
    if (productConfig) {
        QDir().mkpath(config.filePath("cache"));
        // The file is created empty: its existence alone decides whether ACC_PRODUCT_CONFIG_PATH
        // is set.
        QFile file(config.filePath("cache/acc-product-config-v3.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment environment;
    // Cuts at the first equals sign only, so a value may itself contain one.
    for (const QString& pair : base)
        environment.insert(pair.section('=', 0, 0), pair.section('=', 1));

    const QProcessEnvironment served =
        WorkBuddyRuntime::serveEnvironment(node, environment, config.path(), key);
    QCOMPARE(served.value("PATH"), path);
    // This and the next three values are expected in every row, whatever the base environment
    // holds. Both names for the configuration folder must carry the same path.
    QCOMPARE(served.value("CODEBUDDY_FORCE_LITE_WB_BUNDLE"), QStringLiteral("1"));
    QCOMPARE(served.value("CODEBUDDY_CONFIG_DIR"), config.path());
    QCOMPARE(served.value("WORKBUDDY_CONFIG_DIR"), config.path());
    QCOMPARE(served.value("CODEBUDDY_NODE_BIN"), node);
    for (const QString& pair : present) {
        QVERIFY2(served.contains(pair.section('=', 0, 0)), qPrintable(pair));
        QCOMPARE(served.value(pair.section('=', 0, 0)),
                 pair.section('=', 1).replace("<config>", config.path()));
    }
    for (const QString& name : absent)
        QVERIFY2(!served.contains(name), qPrintable(name));
}

// What the real program receives: its arguments, and the environment built above.
void TestWorkBuddyRuntime::serverGetsItsEnvironment() {
    // Set in this process, because the server's environment is derived from the one inherited
    // here; the checks on the start record below then show that both were taken out.
    qputenv("https_proxy", "http://127.0.0.1:9");
    qputenv("PYTHONPATH", "/somewhere");
    // A guard rather than calls at the end, since a failing QCOMPARE returns at once and would
    // leave the variables set for later tests.
    const auto restore = qScopeGuard([] {
        qunsetenv("https_proxy");
        qunsetenv("PYTHONPATH");
    });
    // Credentials in .codebuddy alone make it the configuration folder, so the paths checked below
    // differ from the default .workbuddy.
    TempHome::instance()->writeFile(".codebuddy/.credentials.json", "{}");
    TempHome::instance()->writeFile(".codebuddy/cache/acc-product-config-v3.json", "{}");
    // The blanks and the line break around the key must be trimmed: the server is expected to
    // receive exactly "sk-env-key".
    setKey(" sk-env-key \n");

    const auto runtime = makeRuntime();
    const Availability started = runtime->startServer();
    QCOMPARE(started.kind, Availability::Kind::running);
    // The port is chosen at run time, so the expected value is built from the one returned.
    // "WorkBuddy" takes the place of the version as long as no probe has found one.
    QCOMPARE(started, Availability::running("WorkBuddy", started.port));

    const QJsonObject start = lastStart();
    QCOMPARE(start.value("script").toString(), *runtime->cliPath());
    // The outer parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE(start.value("argv").toArray(),
             (QJsonArray{"--serve", "--port", QString::number(started.port)}));
    const QJsonObject env = start.value("env").toObject();
    QCOMPARE(env.value("CODEBUDDY_API_KEY").toString(), QStringLiteral("sk-env-key"));
    QVERIFY(!env.contains("https_proxy"));
    QVERIFY(!env.contains("PYTHONPATH"));
    QCOMPARE(env.value("CODEBUDDY_CONFIG_DIR").toString(), home() + "/.codebuddy");
    QCOMPARE(env.value("WORKBUDDY_CONFIG_DIR").toString(), home() + "/.codebuddy");
    QCOMPARE(env.value("ACC_PRODUCT_CONFIG_PATH").toString(),
             home() + "/.codebuddy/cache/acc-product-config-v3.json");
    QCOMPARE(env.value("CODEBUDDY_FORCE_LITE_WB_BUNDLE").toString(), QStringLiteral("1"));
    const QString node = home() + "/.workbuddy/binaries/node/versions/20.11.1/bin/node";
    QCOMPARE(env.value("CODEBUDDY_NODE_BIN").toString(), node);
    QVERIFY(env.value("PATH").toString().split(':').contains(QFileInfo(node).path()));
}

void TestWorkBuddyRuntime::reuseAndRestart() {
    setKey("sk-one");
    const auto runtime = makeRuntime();
    const Availability first = runtime->startServer();
    QCOMPARE(first.kind, Availability::Kind::running);
    const qint64 firstPid = pidOf(lastStart());
    // Taken after the first start, so the checks made during start-up don't count towards the
    // single one expected for the reuse.
    const qsizetype checks = AgentStandIn::requests("/api/v1/health").size();

    // Healthy, same key: nothing is launched, the same value comes back.
    QCOMPARE(runtime->startServer(), first);
    QCOMPARE(AgentStandIn::records("start").size(), 1);
    QCOMPARE(AgentStandIn::requests("/api/v1/health").size(), checks + 1);

    // A changed key: the old server goes, a new one serves the new key.
    setKey("sk-two");
    const Availability second = runtime->startServer();
    QCOMPARE(second.kind, Availability::Kind::running);
    QCOMPARE(AgentStandIn::records("start").size(), 2);
    QCOMPARE(lastStart().value("env").toObject().value("CODEBUDDY_API_KEY").toString(),
             QStringLiteral("sk-two"));
    // Index 2 is the value after "--serve" and "--port". It must match the second result, as the
    // new server need not get the old one's port.
    QCOMPARE(lastStart().value("argv").toArray().at(2).toString(), QString::number(second.port));
    // Reaped, not merely killed: an ended child stays in the process table until its parent
    // collects it.
    QVERIFY(ProcessTable::reapedWithin(firstPid, 10s));

    // A server that died is replaced.
    const qint64 secondPid = pidOf(lastStart());
    ::kill(pid_t(secondPid), SIGKILL);
    // Waits until the killed server is really gone, so that the next start meets a dead server and
    // not one still dying.
    QVERIFY(ProcessTable::reapedWithin(secondPid, 10s));
    QCOMPARE(runtime->startServer().kind, Availability::Kind::running);
    QCOMPARE(AgentStandIn::records("start").size(), 3);
}

// Each row pairs a way of failing with the exact message. Where the server never came up the
// message ends with the path of the log; where only the health check failed it does not.
void TestWorkBuddyRuntime::startFailures_data() {
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("text");

    const QString log = QStringLiteral("（日志见 ") + WorkBuddyRuntime::logURL() + "）";
    QTest::newRow("prints nothing and exits")
        << QJsonObject{{"start", "silent-exit"}}
        << QStringLiteral("服务 30 秒内没起来：CLI 没有任何输出") + log;
    // Same message as the row above, but here the process is still alive when the wait is over, so
    // the runtime has to end it itself.
    QTest::newRow("prints nothing and stays")
        << QJsonObject{{"start", "silent"}}
        << QStringLiteral("服务 30 秒内没起来：CLI 没有任何输出") + log;
    QTest::newRow("bundle missing")
        << QJsonObject{{"start", "module-not-found"}}
        << QStringLiteral("服务 30 秒内没起来：CLI 的 bundle 分派失败（缺 dist 产物）") + log;
    // A long output is quoted in shortened form. The character é takes two bytes in UTF-8, so the
    // expected 159 of them plus the ellipsis show that the cut falls between characters and is not
    // made by bytes.
    QTest::newRow("output without a password")
        << QJsonObject{{"start", "chatter"}}
        << QStringLiteral("服务 30 秒内没起来：") + QString(159, QChar(0xe9)) +
               QStringLiteral(" …") + log;
    QTest::newRow("health never answers")
        << QJsonObject{{"health", "fail"}} << QStringLiteral("服务起来了但健康检查没通过");
}

void TestWorkBuddyRuntime::startFailures() {
    QFETCH(QJsonObject, control);
    QFETCH(QString, text);
    AgentStandIn::setControl(control);
    const auto runtime = makeRuntime();
    const Availability result = runtime->startServer();
    QCOMPARE(result, Availability::failed(text));
    // The failure is also remembered, so a later availability() reports it without another
    // attempt.
    QCOMPARE(runtime->availability(), result);
    // The runtime is still in scope here, so it is the failed start that must end and collect the
    // process, not the destructor. The health row is left out of this check.
    if (control.value("health") != "fail")
        QVERIFY(ProcessTable::reapedWithin(pidOf(lastStart()), 10s));
}

// The failure message quotes the server's output, and this server prints the key it was given. The
// quotation must show *** in its place.
void TestWorkBuddyRuntime::startFailureHidesTheKey() {
    setKey(QStringLiteral("ck_secret-key-123"));
    AgentStandIn::setControl({{"start", "echo-key"}});
    const auto runtime = makeRuntime();
    const Availability result = runtime->startServer();
    QCOMPARE(result.kind, Availability::Kind::failed);
    QVERIFY2(result.text.contains(QStringLiteral("using key *** for login")),
             qPrintable(result.text));
    // Looks for the key without its first characters, so masking only the beginning would be
    // caught too.
    QVERIFY(!result.text.contains(QStringLiteral("secret-key-123")));
    setKey({});
}

void TestWorkBuddyRuntime::notInstalled() {
    AgentStandIn::uninstall();
    const auto runtime = makeRuntime();
    QCOMPARE(runtime->startServer(), Availability::notInstalled());
    QCOMPARE(runtime->probe(), Availability::notInstalled());
    // runOnce reports trouble through the second field of its result and leaves the output empty;
    // it has no Availability to return.
    QCOMPARE(runtime->runOnce({"--version"}, 1s),
             (WorkBuddyRuntime::RunResult{QString(), QStringLiteral("找不到 CLI")}));
}

void TestWorkBuddyRuntime::launchFailure() {
    QTemporaryDir dir;
    // The file has the execute permission, so the search for node accepts it, but the system
    // cannot run it. The failure therefore comes at launch, later than the one in
    // probeWithoutNode. The 16 bytes include the literal's closing zero.
    writeExecutable(dir.filePath("node"), QByteArray("\x7f\x45\x4c\x46 not really", 16));
    WorkBuddyRuntime::Locations locations;
    locations.cliCandidates = {AgentStandIn::install()};
    locations.nodeVersionsFolder = dir.filePath("none");
    locations.nodeFallbacks = {dir.filePath("node")};
    const auto runtime = makeRuntime(locations);

    const Availability result = runtime->startServer();
    QCOMPARE(result.kind, Availability::Kind::failed);
    // What follows the prefix is the reason for the failed launch, whose wording can differ
    // between systems, so the test asks only that there is some.
    QVERIFY2(result.text.startsWith(QStringLiteral("服务启动失败：")) &&
                 result.text.size() > QStringLiteral("服务启动失败：").size(),
             qPrintable(result.text));
    QCOMPARE(runtime->runOnce({"--version"}, 1s),
             (WorkBuddyRuntime::RunResult{QString(), QStringLiteral("启动失败")}));
}

// The rows vary how the console output is cut into writes. A filter that looked at one chunk at a
// time would miss a password that is spread over two of them.
void TestWorkBuddyRuntime::logHoldsNoSecret_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("one write per line") << "normal";
    QTest::newRow("password split across writes") << "split-password";
    QTest::newRow("password on its own line") << "password-own-line";
    QTest::newRow("characters split across writes") << "split-utf8";
    QTest::newRow("flood before the password") << "flood";
}

void TestWorkBuddyRuntime::logHoldsNoSecret() {
    QFETCH(QString, mode);
    AgentStandIn::setControl({{"start", mode}});
    setKey("sk-log-secret-0123456789");
    // A fixed moment in UTC makes the header predictable to the second: 2024-03-05 06:07:08 +0000.
    const QDateTime moment(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    Clock::setSource([moment] { return moment; });

    const auto runtime = makeRuntime();
    const Availability started = runtime->startServer();
    QCOMPARE(started.kind, Availability::Kind::running);

    const QByteArray log = readFile(WorkBuddyRuntime::logURL());
    const QByteArray header =
        "=== 2024-03-05 06:07:08 +0000 serve on " + QByteArray::number(started.port) + " ===\n";
    QVERIFY2(log.startsWith(header), log.left(200).constData());
    QVERIFY(log.contains("WorkBuddy stand-in 启动中\n"));
    QVERIFY(log.contains("config " + home().toUtf8() + "/.workbuddy\n"));
    const QByteArray password =
        AgentStandIn::records("password").value(0).value("password").toString().toUtf8();
    QCOMPARE(password.size(), 24);
    QVERIFY(!log.contains(password));
    // A beginning of the password is searched for as well, as a split write could let one part
    // through while the whole never appears in one piece.
    QVERIFY(!log.contains(password.left(9)));
    QVERIFY(!log.contains("sk-log-secret"));
    // These characters take three bytes each in UTF-8. If the chunks were decoded one by one, a
    // character cut in two would be damaged and this line would not match.
    if (mode == "split-utf8")
        QVERIFY(log.contains("中文日志：准备就绪\n"));

    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(WorkBuddyRuntime::logURL()).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: readable and writable by the
    // owner, nothing for anyone else.
    QCOMPARE(int(info.st_mode & 0777), 0600);
}

// The server prints a megabyte before answering each request, long after start-up:
// were its console no longer read, it would block on the full pipe and never answer.
void TestWorkBuddyRuntime::chattyServerNeverBlocks() {
    AgentStandIn::setControl({{"floodOnRequest", 1 << 20}});
    const auto runtime = makeRuntime();
    const Availability started = runtime->startServer();
    QCOMPARE(started.kind, Availability::Kind::running);
    // Each reuse sends one health request, as reuseAndRestart shows, and so sets off another flood
    // of 1,048,576 bytes.
    for (int round = 0; round < 3; ++round)
        QCOMPARE(runtime->startServer(), started);
    QCOMPARE(AgentStandIn::records("start").size(), 1);
    // The three rounds alone print three megabytes, so a log below one shows that its size is
    // bounded and does not grow with the output.
    QVERIFY(QFileInfo(WorkBuddyRuntime::logURL()).size() < (1 << 20));
}

// A console that floods and never shows the password, read by a child whose
// address space is capped: the start fails after its wait as for a silent one,
// the log on disk holds only the first and last part, and the server is ended.
void TestWorkBuddyRuntime::consoleWithoutEndUnderAnAddressLimit() {
    if (const QString reason = AddressLimit::unavailable(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    AgentStandIn::install(QStringLiteral("20.11.1"), AgentStandIn::Node::unlimited);
    AgentStandIn::setControl(
        {{"start", "flood-endless"}, {"floodBytes", double(512 << 20)}, {"outliveParent", true}});

    // Runs this same executable with the switch, which main passes on to startOnce. The cap on the
    // address space thus applies to the child and not to the test process.
    const ChildRun run = AddressLimit::run(QCoreApplication::applicationFilePath(),
                                           {QString::fromLatin1(kStartSwitch)});
    // The child uses the same home folder, so the server it launched appears in the records read
    // here.
    const qint64 server = pidOf(lastStart());
    // Measured before killGroup, which would otherwise make the check pass by itself. The group is
    // then killed before the first QVERIFY2, since a failing check returns and would leave a
    // flooding server behind.
    const bool ended = server > 0 && ProcessTable::groupEndsWithin(server, 10s);
    ProcessTable::killGroup(server);
    QVERIFY2(run.exitCode == 0, run.standardError.constData());
    const QString started = run.lines.value(0);
    // The quotation from the flood shows that output did arrive; a console that was never read
    // would give the message for no output.
    QVERIFY2(started.startsWith(QStringLiteral("failed(\"服务 30 秒内没起来：")) &&
                 started.contains(QStringLiteral(" flood xxx")),
             qPrintable(started));
    QVERIFY(ended);
    // The header, and the first and last part in characters of one byte each.
    const qint64 log = QFileInfo(WorkBuddyRuntime::logURL()).size();
    QVERIFY2(log <= 2 * ServeConsole::kKeptCharacters + 4096, qPrintable(QString::number(log)));
}

void TestWorkBuddyRuntime::probe_data() {
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<Availability>("expected");
    QTest::newRow("last line is the version")
        << QJsonObject{{"version", "3.1.4"}} << Availability::installed("3.1.4");
    QTest::newRow("no output") << QJsonObject{{"versionMode", "empty"}}
                               << Availability::failed(QStringLiteral("无输出"));
    // The program is too slow to finish in time, but what it had printed by then is used: the
    // result is "partial 1.0", not a failure.
    QTest::newRow("output before the time limit counts")
        << QJsonObject{{"versionMode", "slow"}, {"version", "1.0"}}
        << Availability::installed("partial 1.0");
    // With nothing printed, a program that hangs gives the same result as one that ends silently.
    // The test then also checks that the process is gone.
    QTest::newRow("ignores the time limit and the termination request")
        << QJsonObject{{"versionMode", "hang"}} << Availability::failed(QStringLiteral("无输出"));
}

void TestWorkBuddyRuntime::probe() {
    QFETCH(QJsonObject, control);
    QFETCH(Availability, expected);
    AgentStandIn::setControl(control);
    const auto runtime = makeRuntime();
    QCOMPARE(runtime->probe(), expected);
    QCOMPARE(runtime->availability(), expected);
    QVERIFY(ProcessTable::reapedWithin(pidOf(lastStart()), 2s));
    QCOMPARE(lastStart().value("argv").toArray(), QJsonArray{"--version"});

    // A running server reports the probed version.
    if (expected.kind == Availability::Kind::installed) {
        AgentStandIn::setControl({});
        const Availability started = runtime->startServer();
        QCOMPARE(started, Availability::running(expected.version, started.port));
    }
}

void TestWorkBuddyRuntime::probeHeldByAFrozenDisk() {
    // An agent program on a hung mount: not even SIGKILL ends it until the disk
    // thaws. The probe ends at its bound all the same, and the program is reaped
    // once it can end.
    FreezableDisk disk;
    // Where such a disk can't be set up the test is skipped with the reason, as nothing else here
    // holds a process against SIGKILL.
    if (!disk.mount())
        QSKIP(qPrintable(disk.reason()));
    AgentStandIn::setControl({{"versionMode", "held"}, {"heldBy", disk.path()}});
    // Shared: a probe that outlives its bound must not outlive the runtime.
    const std::shared_ptr<WorkBuddyRuntime> runtime = makeRuntime();
    // Frozen only now that the control is written and the runtime exists, so the probe is the
    // first thing to meet the frozen disk.
    QVERIFY2(disk.freeze(), qPrintable(disk.reason()));
    // The limit of 20 seconds belongs to the test, not to the probe. If it passes, the result is
    // empty and the call may still be running, which is why the lambda holds its own share of the
    // runtime.
    const auto probed = callWithin(20s, [runtime] { return runtime->probe(); });
    const qint64 agent = pidOf(lastStart());
    // Sampled while the disk is still frozen; after the thaw the program can end and the answer
    // would say nothing.
    const bool agentHeld = agent > 0 && ProcessTable::runs(agent);
    // Comes before the other checks: a failing one returns from the test, and the held program
    // can't end while the disk is frozen.
    QVERIFY2(disk.thaw(), qPrintable(disk.reason()));
    QVERIFY2(probed, "the probe waited for a program no signal ends");
    QCOMPARE(*probed, Availability::failed(QStringLiteral("无输出")));
    // Guards the meaning of the test. Had the program not been held, the probe could have ended in
    // time for an ordinary reason.
    QVERIFY2(agentHeld, "the agent program was not held by the frozen disk");
    QVERIFY2(ProcessTable::reapedWithin(agent, 15s), "the agent program was left unreaped");
}

void TestWorkBuddyRuntime::probeWithoutNode() {
    QTemporaryDir dir;
    WorkBuddyRuntime::Locations locations;
    locations.cliCandidates = {AgentStandIn::install()};
    locations.nodeVersionsFolder = dir.filePath("versions");
    const auto runtime = makeRuntime(locations);
    // The two calls report the same state differently: the probe names the missing node, while a
    // start treats the pair of agent and node as not installed.
    QCOMPARE(runtime->probe(), Availability::failed(QStringLiteral("本机没有 node，CLI 启动不了")));
    QCOMPARE(runtime->startServer(), Availability::notInstalled());
}

void TestWorkBuddyRuntime::stopRules() {
    const auto runtime = makeRuntime();
    // Stopping a runtime that never started anything is allowed and leaves the state at unknown.
    runtime->stop();
    QCOMPARE(runtime->availability(), Availability::unknown());

    AgentStandIn::setControl({{"version", "7.7"}});
    QCOMPARE(runtime->probe(), Availability::installed("7.7"));
    const Availability started = runtime->startServer();
    QCOMPARE(started, Availability::running("7.7", started.port));
    const qint64 pid = pidOf(lastStart());
    runtime->stop();
    // After a stop the state falls back to what the probe had found, version included, and not to
    // unknown.
    QCOMPARE(runtime->availability(), Availability::installed("7.7"));
    QVERIFY(ProcessTable::reapedWithin(pid, 10s));

    AgentStandIn::setControl({{"start", "silent-exit"}});
    const Availability failed = runtime->startServer();
    QCOMPARE(failed.kind, Availability::Kind::failed);
    runtime->stop();
    // There is no running server to stop after a failed start, so the failure message must survive
    // the call and not be replaced by installed("7.7").
    QCOMPARE(runtime->availability(), failed);
}

void TestWorkBuddyRuntime::stopEndsStubbornServer() {
    AgentStandIn::setControl({{"ignoreTerm", true}});
    // Declared outside the block so that the process can still be looked up once the runtime is
    // destroyed.
    qint64 pid = 0;
    {
        const auto runtime = makeRuntime();
        QCOMPARE(runtime->startServer().kind, Availability::Kind::running);
        pid = pidOf(lastStart());
        runtime->stop();
        // The server ignores the termination request, so being reaped within the limit means that
        // stop() led to a stronger signal.
        QVERIFY(ProcessTable::reapedWithin(pid, 10s));

        QCOMPARE(runtime->startServer().kind, Availability::Kind::running);
        // This second server is left running on purpose: its end is up to the destructor, without
        // a call to stop().
        pid = pidOf(lastStart());
    }
    // The instance waited for its server's end.
    QVERIFY(!ProcessTable::listed(pid));
}

// At the application's end every server goes: the one still running and the one
// stopped a moment ago, though both ignore the termination request and each has a
// child that does too. (Last: no server starts in this process afterwards.)
void TestWorkBuddyRuntime::endServersEndsEveryServer() {
    AgentStandIn::setControl({{"ignoreTerm", true}, {"helper", true}});
    const auto stopped = makeRuntime();
    QCOMPARE(stopped->startServer().kind, Availability::Kind::running);
    const qint64 stoppedPid = pidOf(lastStart());
    // A second runtime is needed, because one instance holds a single server and would reuse or
    // replace it.
    const auto running = makeRuntime();
    QCOMPARE(running->startServer().kind, Availability::Kind::running);
    const qint64 runningPid = pidOf(lastStart());
    stopped->stop();

    WorkBuddyRuntime::endServers();
    // Waits for the whole process group, named by the server's pid, because the helper children
    // must go as well and not only the servers themselves.
    const bool ended = ProcessTable::groupEndsWithin(stoppedPid, 10s) &&
                       ProcessTable::groupEndsWithin(runningPid, 10s);
    // Clears up whatever is left after the result is stored and before it is checked, so that a
    // failure leaves no stubborn processes behind.
    ProcessTable::killGroup(stoppedPid);
    ProcessTable::killGroup(runningPid);
    QVERIFY(ended);

    const Availability refused = running->startServer();
    QCOMPARE(refused, Availability::failed(QStringLiteral("服务启动失败：应用正在退出")));
    // Still two: the refused start was turned down before anything was launched.
    QCOMPARE(AgentStandIn::records("start").size(), 2);
}

// The child: one start of the stand-in server in the home folder it was given,
// with the tests' waits, and its outcome; the server is ended on the way out.
int startOnce(int argc, char** argv) {
    // Declared before the runtime and so destroyed after it, which keeps the application object
    // alive while the runtime ends its server.
    QCoreApplication app(argc, argv);
    // The child has its own memory and does not see a key set in the parent, so it states plainly
    // that there is none.
    WorkBuddyRuntime runtime(AgentStandIn::timings(), WorkBuddyRuntime::Locations::standard(),
                             [] { return QString(); });
    std::printf("%s\n", runtime.startServer().toString().toUtf8().constData());
    // Zero even when the start failed. For the parent the exit code only tells that the child got
    // through under its address limit; the outcome is in the printed line.
    return 0;
}

int main(int argc, char** argv) {
    // Tested before QTest sees the arguments, as it would not know this switch. The exact count
    // leaves ordinary test options untouched.
    if (argc == 2 && std::strcmp(argv[1], kStartSwitch) == 0)
        return startOnce(argc, argv);
    return orvaneTestMain<TestWorkBuddyRuntime>(argc, argv);
}
#include "tst_workbuddyruntime.moc"
