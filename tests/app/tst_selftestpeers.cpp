// The AI self tests against peers that misbehave, each run as the real
// executable with its address space capped: a read without a bound ends it
// with an abort instead of its report.
#include "TestMain.h"

#include "AddressLimit.h"
#include "AgentStandIn.h"
#include "ChatCompletionsServer.h"
#include "FloodingHttpServer.h"
#include "ProcessTable.h"
#include "ai/AIConfig.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace std::chrono_literals;
using Mode = ChatCompletionsServer::Mode;

Q_DECLARE_METATYPE(Mode)

namespace {

ChildRun runOrvane(const QStringList& arguments) {
    return AddressLimit::run(QStringLiteral(ORVANE_BINARY), arguments);
}

void useTheAgent() {
    AIConfig config = AIConfig::defaults();
    config.backend = AIBackend::acp;
    config.save();
}

// The stand-in agent, set to `control`, staying after the application unless
// the application ends it.
void installTheAgent(QJsonObject control) {
    AgentStandIn::install(QStringLiteral("20.11.1"), AgentStandIn::Node::unlimited);
    AgentStandIn::clearRecords();
    control.insert("outliveParent", true);
    AgentStandIn::setControl(control);
}

qint64 serverPid() {
    for (const QJsonObject& start : AgentStandIn::records(QStringLiteral("start"))) {
        if (start.value("argv").toArray().contains(QStringLiteral("--serve")))
            return start.value("pid").toInteger();
    }
    return 0;
}

// Whether the server the run started is gone; what is left of it goes anyway.
bool serverEnded() {
    const qint64 server = serverPid();
    const bool ended = server > 0 && ProcessTable::groupEndsWithin(server, 10s);
    if (server > 0)
        ProcessTable::killGroup(server);
    AgentStandIn::uninstall();
    return ended;
}

QString report(const ChildRun& run) {
    return run.lines.join(QLatin1Char('\n')) + QLatin1Char('\n') +
           QString::fromUtf8(run.standardError);
}

} // namespace

class TestSelfTestPeers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void analyzeNamesTheFailure_data();
    void analyzeNamesTheFailure();
    void chatReplyFlood_data();
    void chatReplyFlood();
    void agentAnswerWithoutEnd();
};

void TestSelfTestPeers::initTestCase() {
    if (const QString reason = AddressLimit::unavailable(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// The report says why the chat endpoint gave no verdict, in the words of the
// settings screen's connection test.
void TestSelfTestPeers::analyzeNamesTheFailure_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("HTTP 500") << Mode::serverError
                              << QStringLiteral("HTTP 500：upstream model crashed");
    // After the analysis's own 75 seconds.
    QTest::newRow("never answers") << Mode::silent << QStringLiteral("网络错误：请求超时。");
    QTest::newRow("a reply without end")
        << Mode::endless << QStringLiteral("回复超过 16 MiB，已停止读取");
    QTest::newRow("a blank reply, no reason") << Mode::reply << QStringLiteral("未知");
}

void TestSelfTestPeers::analyzeNamesTheFailure() {
    QFETCH(Mode, mode);
    QFETCH(QString, reason);
    ChatCompletionsServer server;
    QVERIFY(server.isListening());
    server.setMode(mode);
    server.setReplyText(QStringLiteral(" \n "));
    AIConfig config = AIConfig::defaults();
    config.baseURL = server.baseURL();
    config.model = QStringLiteral("stand-in");
    config.save();
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/peer"));

    const ChildRun run = runOrvane({QStringLiteral("--analyze"), folder});
    QVERIFY2(run.exitCode == 0, qPrintable(report(run)));
    QCOMPARE(run.lines.last(), QStringLiteral("✗ AI 没有给出结论：") + reason);
    QCOMPARE(run.standardError, QByteArray());
}

// A chat reply streamed in chunks faster than they are parsed, as a local server
// sends one without a length: the network waits from its first byte while the
// reply holds a megabyte unread, so the reading stops at its cap. Whether a
// late limit is overrun depends on the moment, so each kind runs several times.
void TestSelfTestPeers::chatReplyFlood_data() {
    QTest::addColumn<qint64>("chunkBytes");
    for (int run = 1; run <= 4; ++run) {
        QTest::addRow("1 MiB chunks, run %d", run) << (qint64(1) << 20);
        QTest::addRow("128 KiB chunks, run %d", run) << (qint64(128) << 10);
    }
}

void TestSelfTestPeers::chatReplyFlood() {
    QFETCH(qint64, chunkBytes);
    FloodingHttpServer server(chunkBytes);
    QVERIFY(server.isListening());
    AIConfig config = AIConfig::defaults();
    config.baseURL = server.url(QStringLiteral("/v1"));
    config.model = QStringLiteral("stand-in");
    config.save();
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/flood"));

    const ChildRun run = runOrvane({QStringLiteral("--analyze"), folder});
    QVERIFY2(run.exitCode == 0, qPrintable(report(run)));
    QCOMPARE(run.lines.last(), QStringLiteral("✗ AI 没有给出结论：回复超过 16 MiB，已停止读取"));
}

// Valid pieces of an answer without end: the reading stops at its cap, the report
// names it, and the server goes with the application.
void TestSelfTestPeers::agentAnswerWithoutEnd() {
    if (AgentStandIn::systemNode().isEmpty())
        QSKIP("no node on this machine");
    installTheAgent({{"prompt", "endless"}});
    useTheAgent();
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/agent"));

    const ChildRun run = runOrvane({QStringLiteral("--analyze"), folder});
    QVERIFY2(serverEnded(), "the agent server was left running");
    QVERIFY2(run.exitCode == 0, qPrintable(report(run)));
    QCOMPARE(run.lines.last(),
             QStringLiteral("✗ AI 没有给出结论：ACP 回复超过 16 MiB，已停止读取，模型没回完"));
}

ORVANE_TEST_MAIN(TestSelfTestPeers)
#include "tst_selftestpeers.moc"
