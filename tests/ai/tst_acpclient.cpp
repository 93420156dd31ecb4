/*
 * Puts questions to a WorkBuddyRuntime whose server is a scripted agent process, then checks both
 * the answer that comes back and the requests the agent recorded. A test sets a control such as
 * {"prompt": "silent"}, asks, and reads the recorded starts, connects and sessions to see how much
 * work the runtime did. Opening runs in the order connect, initialize, session/new, and a question
 * then goes out as session/prompt on the open session. Tests that ask build a runtime of their
 * own, so sessions and failures do not leak between them; the test of the shared instances stops
 * the shared runtime instead. The agent needs node.
 */
#include "TestMain.h"

#include "AgentStandIn.h"
#include "LocalHttpServer.h"
#include "ProcessTable.h"

#include "ai/AIBridge.h"
#include "ai/WorkBuddyRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QThread>

#include <mutex>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

// The key is handed over as a callback, not as a value. Here it returns a constant, while
// entryPointAsksThroughClient() passes one that reads live settings.
std::unique_ptr<WorkBuddyRuntime> makeRuntime() {
    return std::make_unique<WorkBuddyRuntime>(AgentStandIn::timings(),
                                              WorkBuddyRuntime::Locations::standard(),
                                              [] { return QStringLiteral("sk-acp-test"); });
}

// The record holds the HTTP body as text, so it is parsed again here. A missing request or a body
// that is not a JSON object gives an empty object, and the comparison fails instead of the test
// crashing.
QJsonObject bodyOf(const QJsonObject& request) {
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// QJsonObject keys are case-sensitive, so callers pass the names in lower case, as they are
// recorded. An absent header reads as an empty string.
QString header(const QJsonObject& request, const char* name) {
    return request.value("headers").toObject().value(QLatin1String(name)).toString();
}

// Connecting has a path of its own and is counted by path alone. The JSON-RPC calls share
// /api/v1/acp and need the method to tell them apart.
qsizetype count(const QString& path, const QString& method = {}) {
    return AgentStandIn::requests(path, method).size();
}

// Runs `ask` on its own thread, as the application's background work does.
class Asker {
public:
    // The prompt and the timeout are captured by value, because the constructor's arguments may be
    // gone when the thread gets to run. The runtime is captured by reference and must outlive the
    // thread.
    Asker(WorkBuddyRuntime& runtime, const QString& prompt, double timeout)
        : m_thread(QThread::create([this, &runtime, prompt, timeout] {
              // The question runs outside the lock, which guards just the handover of the result.
              // Otherwise reply() could block for as long as the question takes.
              const std::optional<QString> reply = runtime.ask(prompt, timeout);
              std::lock_guard lock(m_mutex);
              m_reply = reply;
          })) {
        // Started in the body, once every member the thread's work touches has been constructed.
        m_thread->start();
    }
    // Bounded: a waiter that is never woken fails the test instead of hanging it.
    bool finish(int timeoutMs = 60'000) { return m_thread->wait(timeoutMs); }
    // Empty both while the question is still running and when it ended without an answer, so tests
    // check finish() first.
    std::optional<QString> reply() {
        std::lock_guard lock(m_mutex);
        return m_reply;
    }

private:
    // Declared before m_thread, so the mutex and the reply are constructed earlier and destroyed
    // later than the thread that uses them.
    std::mutex m_mutex;
    std::optional<QString> m_reply;
    std::unique_ptr<QThread> m_thread;
};

} // namespace

// Qt Test calls initTestCase() once, then init() before each test function and each data row. A
// slot named x_data() fills the table that x() is run over, row by row.
class TestACPClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void askThroughOneSession();
    void failures_data();
    void failures();
    void failedOpeningIsRetried();
    void lineAtTheLimitIsRead();
    void lastFailureOutlivesSuccess();
    void strayFrames();
    void serverDeathNoticed();
    void concurrentQuestions();
    void stopForgetsSession();
    void proxyNeverUsed();
    void explainRefusal_data();
    void explainRefusal();
    void entryPointAsksThroughClient();
    void sharedInstancesWired();
};

// A skip at this point skips all the test functions, so a machine without node reports skipped
// tests and not failures.
void TestACPClient::initTestCase() {
    if (AgentStandIn::systemNode().isEmpty())
        QSKIP("node is not installed; the stand-in agent cannot run");
}

// The tests compare absolute counts, such as one start or two prompts, which hold only because the
// records are cleared here. The empty control makes the agent answer normally.
void TestACPClient::init() {
    AgentStandIn::install();
    AgentStandIn::setControl({});
    AgentStandIn::clearRecords();
}

void TestACPClient::askThroughOneSession() {
    const auto runtime = makeRuntime();
    QCOMPARE(runtime->ask("问题一", 30), std::optional<QString>("你好，这是对「问题一」的回答"));
    QCOMPARE(runtime->lastFailure(), std::nullopt);

    // value(0) on an empty list gives an empty object, so a request that was never made shows up
    // as a failed comparison.
    const QJsonObject connect = AgentStandIn::requests("/api/v1/acp/connect").value(0);
    // Taken from the agent's own record, so the check proves that the client sent the password
    // this server was started with.
    const QString password =
        AgentStandIn::records("password").value(0).value("password").toString();
    QCOMPARE(header(connect, "authorization"), "Bearer " + password);
    QCOMPARE(header(connect, "x-codebuddy-request"), QStringLiteral("1"));
    QCOMPARE(header(connect, "content-type"), QStringLiteral("application/json"));
    QCOMPARE(connect.value("body").toString(), QStringLiteral("{}"));

    const QJsonObject initialize = AgentStandIn::requests("/api/v1/acp", "initialize").value(0);
    QCOMPARE(bodyOf(initialize),
             (QJsonObject{{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "initialize"},
                          {"params", QJsonObject{{"protocolVersion", 1},
                                                 {"clientCapabilities", QJsonObject()}}}}));
    QCOMPARE(header(initialize, "accept"), QStringLiteral("application/json, text/event-stream"));
    QCOMPARE(header(initialize, "x-codebuddy-request"), QStringLiteral("1"));
    // After connecting, the password gives way to a token, sent along with a connection id. Both
    // differ from run to run, so the check covers just their prefixes.
    QVERIFY(header(initialize, "authorization").startsWith("Bearer tok-"));
    QVERIFY(header(initialize, "acp-connection-id").startsWith("conn-"));

    const QJsonObject created = AgentStandIn::requests("/api/v1/acp", "session/new").value(0);
    // initialize had id 1, so the ids count on from one request to the next.
    QCOMPARE(bodyOf(created).value("id"), QJsonValue(2));
    QCOMPARE(bodyOf(created).value("params"),
             QJsonValue(
                 QJsonObject{{"cwd", TempHome::instance()->path()}, {"mcpServers", QJsonArray()}}));

    const QJsonObject params =
        bodyOf(AgentStandIn::requests("/api/v1/acp", "session/prompt").value(0))
            .value("params")
            .toObject();
    QVERIFY(params.value("sessionId").toString().startsWith("sess-"));
    QCOMPARE(params.value("prompt"),
             QJsonValue(QJsonArray{QJsonObject{{"type", "text"}, {"text", "问题一"}}}));

    // Later prompts go to the same session; an open session asks nothing of the server.
    QCOMPARE(runtime->ask("问题二", 30), std::optional<QString>("你好，这是对「问题二」的回答"));
    // Taken between the second question and openSession(), so the comparison shows that the call
    // sent nothing at all.
    const qsizetype requests = AgentStandIn::records("request").size();
    QVERIFY(runtime->openSession());
    QCOMPARE(AgentStandIn::records("request").size(), requests);
    // Two questions in total: one pass through the opening steps and two prompts.
    QCOMPARE(count("/api/v1/acp/connect"), 1);
    QCOMPARE(count("/api/v1/acp", "initialize"), 1);
    QCOMPARE(count("/api/v1/acp", "session/new"), 1);
    QCOMPARE(count("/api/v1/acp", "session/prompt"), 2);
}

// `sessionOpens` is what openSession() returns afterwards under the same control. It is false for
// faults up to session/new, which strike again, and true for faults in the prompt, which leave the
// session usable.
void TestACPClient::failures_data() {
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("failure"); // %1 is the server's port
    QTest::addColumn<bool>("sessionOpens");

    QTest::newRow("server not running") << QJsonObject{{"start", "silent-exit"}} << 10.0
                                        << QStringLiteral("本地服务没起来") << false;
    QTest::newRow("connect answer incomplete")
        << QJsonObject{{"connect", "bad"}} << 10.0
        << QStringLiteral("ACP connect 失败（端口 %1 无有效响应，可能密码或鉴权不对）") << false;
    QTest::newRow("connect answer without end")
        << QJsonObject{{"connect", "endless"}} << 10.0
        << QStringLiteral("ACP connect 失败（端口 %1 回复超过 16 MiB，已停止读取）") << false;
    // The expected text speaks of 30 seconds while ask() gets 10, so the limit named for an
    // opening step is not the caller's timeout.
    QTest::newRow("initialize unanswered")
        << QJsonObject{{"initialize", "silent"}} << 10.0
        << QStringLiteral("ACP initialize 30 秒超时（服务在，但 ACP 通道没应答）") << false;
    // The error object is quoted as compact JSON. QJsonObject keeps its keys sorted, which puts
    // "code" before "message".
    QTest::newRow("initialize answered with an error")
        << QJsonObject{{"initialize", "error"}} << 10.0
        << QStringLiteral("ACP initialize 被拒：{\"code\":-32600,\"message\":\"bad version\"}")
        << false;
    QTest::newRow("initialize answered without result or error")
        << QJsonObject{{"initialize", "bare"}} << 10.0
        << QStringLiteral("ACP initialize 被拒：无错误信息") << false;
    QTest::newRow("initialize stream closed unanswered")
        << QJsonObject{{"initialize", "close"}} << 10.0
        << QStringLiteral("ACP initialize 被拒：连接已断开") << false;
    QTest::newRow("session/new answered with an error")
        << QJsonObject{{"sessionNew", "error"}} << 10.0
        << QStringLiteral(
               "session/new 没拿到 sessionId：{\"code\":-32000,\"message\":\"no quota\"}")
        << false;
    QTest::newRow("session/new unanswered")
        << QJsonObject{{"sessionNew", "silent"}} << 10.0
        << QStringLiteral("session/new 没拿到 sessionId：30 秒无响应") << false;
    QTest::newRow("session/new stream closed unanswered")
        << QJsonObject{{"sessionNew", "close"}} << 10.0
        << QStringLiteral("session/new 没拿到 sessionId：连接已断开") << false;
    QTest::newRow("refusal without details")
        << QJsonObject{{"prompt", "refusal"}} << 10.0
        << QStringLiteral("模型拒绝了这次请求（WorkBuddy 未登录或账号无权限）") << true;
    QTest::newRow("refusal with details") << QJsonObject{{"prompt", "refusal-details"}} << 10.0
                                          << QStringLiteral("账号额度已用完") << true;
    QTest::newRow("refusal with a message") << QJsonObject{{"prompt", "refusal-message"}} << 10.0
                                            << QStringLiteral("请先登录 WorkBuddy") << true;
    // Text that does not parse is passed on as it came, cut to 160 characters: 100 of the first
    // kind and 60 of "x".
    QTest::newRow("refusal text that is not JSON")
        << QJsonObject{{"prompt", "refusal-text"}} << 10.0
        << QString(100, QChar(0x989d)) + QString(60, 'x') << true;
    QTest::newRow("error") << QJsonObject{{"prompt", "error"}} << 10.0
                           << QStringLiteral("ACP 返回错误") << true;
    // Valid pieces of an answer without end: reading stops at 16 MiB of them.
    QTest::newRow("answer without end")
        << QJsonObject{{"prompt", "endless"}} << 60.0
        << QStringLiteral("ACP 回复超过 16 MiB，已停止读取，模型没回完") << true;
    // The deadline is worded in whole seconds, rounded down: 1.5 becomes 1.
    QTest::newRow("no answer before the deadline")
        << QJsonObject{{"prompt", "silent"}} << 1.5 << QStringLiteral("模型 1 秒没回完") << true;

    // A server that sends a line longer than the reader holds: the stream ends
    // there, and the answer after it is not read.
    const QString tooLong = QStringLiteral("事件流中有一行超过 1 MiB，已停止读取");
    // One more than the reader accepts, the smallest length that must fail; lineAtTheLimitIsRead()
    // covers the limit itself. It is a double so that it can enter the control as a JSON number.
    const double overLimit = double(SSEReader::kLineLimit + 1);
    QTest::newRow("initialize line over the limit")
        << QJsonObject{{"initialize", "long-line"}, {"longLine", overLimit}} << 10.0
        << QStringLiteral("ACP initialize 被拒：") + tooLong << false;
    QTest::newRow("session/new line over the limit")
        << QJsonObject{{"sessionNew", "long-line"}, {"longLine", overLimit}} << 10.0
        << QStringLiteral("session/new 没拿到 sessionId：") + tooLong << false;
    QTest::newRow("prompt line over the limit")
        << QJsonObject{{"prompt", "long-line"}, {"longLine", overLimit}} << 10.0
        << QStringLiteral("ACP ") + tooLong + QStringLiteral("，模型没回完") << true;
}

void TestACPClient::failures() {
    QFETCH(QJsonObject, control);
    QFETCH(double, timeout);
    QFETCH(QString, failure);
    QFETCH(bool, sessionOpens);
    AgentStandIn::setControl(control);
    const auto runtime = makeRuntime();

    QCOMPARE(runtime->ask("问题", timeout), std::nullopt);
    // The port is known only after ask() has started the server, so it is filled in here. Rows
    // without the mark skip arg(), which would warn about a missing place marker.
    const QString expected =
        failure.contains("%1") ? failure.arg(runtime->availability().port) : failure;
    QCOMPARE(runtime->lastFailure(), std::optional<QString>(expected));
    // Comes last, because another failed opening could record a reason of its own over the one
    // just compared.
    QCOMPARE(runtime->openSession(), sessionOpens);
}

// A failure after connecting keeps going from there: the next attempt connects again.
void TestACPClient::failedOpeningIsRetried() {
    AgentStandIn::setControl({{"sessionNew", "error"}});
    const auto runtime = makeRuntime();
    QVERIFY(!runtime->openSession());
    AgentStandIn::setControl({});
    QCOMPARE(runtime->ask("再来", 30), std::optional<QString>("你好，这是对「再来」的回答"));
    // The server outlives the failed session/new: one start, but two connects and two session/new
    // requests, since the retry begins again at connecting.
    QCOMPARE(AgentStandIn::records("start").size(), 1);
    QCOMPARE(count("/api/v1/acp/connect"), 2);
    QCOMPARE(count("/api/v1/acp", "session/new"), 2);
}

// The limit is inclusive. The reply is joined from two pieces, and no failure is recorded.
void TestACPClient::lineAtTheLimitIsRead() {
    AgentStandIn::setControl(
        {{"prompt", "long-line"}, {"longLine", double(SSEReader::kLineLimit)}});
    const auto runtime = makeRuntime();
    QCOMPARE(runtime->ask("长", 30), std::optional<QString>("前半后半"));
    QCOMPARE(runtime->lastFailure(), std::nullopt);
}

// lastFailure() keeps the last recorded reason through an empty reply and through a success, so it
// explains a question only when that question returned nothing.
void TestACPClient::lastFailureOutlivesSuccess() {
    AgentStandIn::setControl({{"prompt", "refusal-message"}});
    const auto runtime = makeRuntime();
    QCOMPARE(runtime->ask("一", 10), std::nullopt);
    const std::optional<QString> refused = runtime->lastFailure();
    QCOMPARE(refused, std::optional<QString>("请先登录 WorkBuddy"));

    // An empty reply is no answer, and changes nothing.
    AgentStandIn::setControl({{"prompt", "empty"}});
    QCOMPARE(runtime->ask("二", 10), std::nullopt);
    QCOMPARE(runtime->lastFailure(), refused);

    AgentStandIn::setControl({});
    QVERIFY(runtime->ask("三", 10).has_value());
    QCOMPARE(runtime->lastFailure(), refused);
}

// Frames of other requests and other updates, comments, "[DONE]", a line that is not
// JSON, an event cut in two and CR LF line ends, all on the prompt's stream.
void TestACPClient::strayFrames() {
    AgentStandIn::setControl({{"prompt", "stray"}});
    const auto runtime = makeRuntime();
    // A foreign frame let through would add text, and an event lost at the cut would drop one of
    // the three pieces.
    QCOMPARE(runtime->ask("杂", 30), std::optional<QString>("第一第二第三"));
}

// The server dies in the middle of an answer: the waiter learns at once (not after
// its two minutes), and the next question gets a new server and a new session.
void TestACPClient::serverDeathNoticed() {
    AgentStandIn::setControl({{"prompt", "die"}});
    const auto runtime = makeRuntime();
    // Opening first makes sure the server dies during the answer and not during the opening steps.
    QVERIFY(runtime->openSession());
    // The question may take 120 seconds but the thread must end within 30, so passing proves the
    // death was noticed and not timed out.
    Asker asker(*runtime, "说", 120);
    QVERIFY(asker.finish(30'000));
    QCOMPARE(asker.reply(), std::nullopt);
    QCOMPARE(runtime->lastFailure(), std::optional<QString>("ACP 连接已断开，模型没回完"));

    AgentStandIn::setControl({});
    QCOMPARE(runtime->ask("再说", 30), std::optional<QString>("你好，这是对「再说」的回答"));
    QCOMPARE(AgentStandIn::records("start").size(), 2);
    QCOMPARE(count("/api/v1/acp", "session/new"), 2);

    // A server that died between questions is noticed too.
    const qint64 pid = qint64(AgentStandIn::records("start").last().value("pid").toDouble());
    ::kill(pid_t(pid), SIGKILL);
    // Waits until the killed process is reaped, so that the next question meets a dead server and
    // not one still going down.
    QVERIFY(ProcessTable::reapedWithin(pid, 10s));
    QCOMPARE(runtime->ask("三说", 30), std::optional<QString>("你好，这是对「三说」的回答"));
    QCOMPARE(AgentStandIn::records("start").size(), 3);
}

// The stand-in answers only while both prompts are open at the same time.
void TestACPClient::concurrentQuestions() {
    // Questions sent one after the other would leave the first waiting for its partner until its
    // deadline.
    AgentStandIn::setControl({{"prompt", "pair"}});
    const auto runtime = makeRuntime();
    Asker first(*runtime, "甲问题", 60);
    Asker second(*runtime, "乙问题", 60);
    QVERIFY(first.finish());
    QVERIFY(second.finish());
    QCOMPARE(first.reply(), std::optional<QString>("同时回答：甲问题"));
    QCOMPARE(second.reply(), std::optional<QString>("同时回答：乙问题"));
    // Both questions begin without a session, yet they share a single opening: one start, one
    // connect, one session.
    QCOMPARE(AgentStandIn::records("start").size(), 1);
    QCOMPARE(count("/api/v1/acp/connect"), 1);
    QCOMPARE(count("/api/v1/acp", "session/new"), 1);
}

// stop() drops the server and the session together, so the second question needs a new one of
// each.
void TestACPClient::stopForgetsSession() {
    const auto runtime = makeRuntime();
    QVERIFY(runtime->ask("一", 30).has_value());
    runtime->stop();
    QVERIFY(runtime->ask("二", 30).has_value());
    QCOMPARE(AgentStandIn::records("start").size(), 2);
    QCOMPARE(count("/api/v1/acp", "session/new"), 2);
}

// A proxy the application was told to use never sees the loopback traffic.
void TestACPClient::proxyNeverUsed() {
    // The proxy really listens and would answer 502, so traffic through it would spoil the reply
    // and raise its request count.
    LocalHttpServer proxy;
    proxy.setResponse(LocalHttpServer::Response::of(502, "proxy"));
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    // The application proxy is process-wide and a failing QCOMPARE returns early, so the reset has
    // to happen on scope exit.
    const auto restore =
        qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });

    // Built after the proxy is set, so the setting is already in force when the runtime comes into
    // being.
    const auto runtime = makeRuntime();
    QCOMPARE(runtime->ask("经过代理吗", 30),
             std::optional<QString>("你好，这是对「经过代理吗」的回答"));
    QCOMPARE(proxy.requestCount(), 0);
}

void TestACPClient::explainRefusal_data() {
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("text"); // empty: none
    const QString key = QStringLiteral("codebuddy.ai/errorMessage");
    // Puts a value of any JSON type under the message key, which also allows rows such as the
    // number 42. Texts hold JSON as a string, to be parsed a second time.
    const auto meta = [&](const QJsonValue& value) {
        return QJsonObject{{"stopReason", "refusal"}, {"_meta", QJsonObject{{key, value}}}};
    };
    QTest::newRow("no metadata") << QJsonObject{{"stopReason", "refusal"}} << QString();
    QTest::newRow("metadata not an object")
        << QJsonObject{{"stopReason", "refusal"}, {"_meta", "text"}} << QString();
    QTest::newRow("no message under the key")
        << QJsonObject{{"_meta", QJsonObject{{"other", "x"}}}} << QString();
    QTest::newRow("message not a text") << meta(42) << QString();
    QTest::newRow("details win over message")
        << meta("{\"message\":\"m\",\"data\":{\"details\":\"d\"}}") << "d";
    QTest::newRow("message when data has no details")
        << meta("{\"message\":\"m\",\"data\":{\"code\":1}}") << "m";
    QTest::newRow("JSON without either") << meta("{\"code\":7}") << "{\"code\":7}";
    // 170 characters are cut to 160. Each takes three bytes in UTF-8, so a cut by bytes would keep
    // only 53.
    QTest::newRow("long text cut by characters")
        << meta(QString(170, QChar(0x62d2))) << QString(160, QChar(0x62d2));
}

void TestACPClient::explainRefusal() {
    QFETCH(QJsonObject, result);
    QFETCH(QString, text);
    QCOMPARE(WorkBuddyRuntime::explainRefusal(result),
             text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void TestACPClient::entryPointAsksThroughClient() {
    AIConfig config;
    config.backend = AIBackend::acp;
    // The blanks and the line feed around the key must be gone by the time it reaches the agent's
    // environment, checked below as "ck_entry".
    config.apiKey = QStringLiteral(" ck_entry \n");
    // The runtime needs the bridge's key and the bridge needs the runtime. The pointer breaks the
    // circle, provided the key callback does not run before it is set below.
    const AIBridge* entry = nullptr;
    WorkBuddyRuntime runtime(AgentStandIn::timings(), WorkBuddyRuntime::Locations::standard(),
                             [&entry] { return entry->config().apiKey; });
    const AIBridge bridge(config, runtime);
    entry = &bridge;

    QVERIFY(bridge.isAvailable());
    const AIBridge::TestResult ping = bridge.ping();
    // The port can be read here because ping() has already started the server.
    const QString ready = QStringLiteral("WorkBuddy WorkBuddy 本地服务已就绪（端口 ") +
                          QString::number(runtime.availability().port) + QStringLiteral("）");
    QCOMPARE(ping, (AIBridge::TestResult{true, ready}));
    QCOMPARE(AgentStandIn::records("start")
                 .value(0)
                 .value("env")
                 .toObject()
                 .value("CODEBUDDY_API_KEY")
                 .toString(),
             QStringLiteral("ck_entry"));

    QCOMPARE(
        bridge.testConnection(),
        (AIBridge::TestResult{
            true, ready + QStringLiteral(" · 回复：你好，这是对「只回复两个字：正常」的回答")}));
    AgentStandIn::setControl({{"prompt", "refusal-message"}});
    QCOMPARE(bridge.testConnection(),
             (AIBridge::TestResult{false, QStringLiteral("请先登录 WorkBuddy")}));
    // One ping and two connection tests, one of them refused, all ran on the same server.
    QCOMPARE(AgentStandIn::records("start").size(), 1);
}

// The process-wide entry point asks through the process-wide manager, which
// serves the key of the entry point's live settings.
void TestACPClient::sharedInstancesWired() {
    // The shared objects live as long as the process, so the key is set before the first call that
    // starts a server with it.
    AIConfig config;
    config.backend = AIBackend::acp;
    config.apiKey = QStringLiteral("ck_shared");
    AIBridge::shared().setConfig(config);
    // Stops the shared server even when a check below returns early. After a full run it calls
    // stop() a second time.
    const auto stop = qScopeGuard([] { WorkBuddyRuntime::shared().stop(); });

    QVERIFY(AIBridge::shared().ping().ok);
    QCOMPARE(AIBridge::shared().ask("共享", 30),
             std::optional<QString>("你好，这是对「共享」的回答"));
    const QJsonObject start = AgentStandIn::records("start").value(0);
    QCOMPARE(start.value("env").toObject().value("CODEBUDDY_API_KEY").toString(),
             QStringLiteral("ck_shared"));
    QCOMPARE(WorkBuddyRuntime::shared().availability().kind,
             WorkBuddyRuntime::Availability::Kind::running);

    // An explicit stop, since the guard would act only after the check that the process has been
    // reaped.
    WorkBuddyRuntime::shared().stop();
    QVERIFY(ProcessTable::reapedWithin(qint64(start.value("pid").toDouble()), 10s));
}

// The class carries Q_OBJECT inside a source file, so its moc output is included below, after the
// class is complete.
ORVANE_TEST_MAIN(TestACPClient)
#include "tst_acpclient.moc"
