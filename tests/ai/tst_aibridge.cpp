/*
 * Checks an AIBridge over its two backends: HTTP, against a local ChatCompletionsServer, and the
 * local agent, played by ScriptedAgent. A row sets up the configuration and the reply, by server
 * mode, queued response or agent field; the test calls the bridge and compares the result, then
 * looks at what the server or the agent received. init() supplies a new server per row, so request
 * counts start at 0, and a count of 0 proves that a refused or disabled call sent nothing.
 * Expected messages are compared in full, so a change of wording in the bridge has to be made here
 * too.
 */
#include "TestMain.h"

#include "ChatCompletionsServer.h"
#include "ai/AIBridge.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <memory>

using Availability = LocalAgent::Availability;
using HTTPResult = AIBridge::HTTPResult;
using Mode = ChatCompletionsServer::Mode;
using Response = LocalHttpServer::Response;

// Test columns are stored as QVariant, which needs these types known to the meta-type system. The
// macro has to stand at global scope, and an optional is a type of its own next to the one it
// holds.
Q_DECLARE_METATYPE(AIVerdict)
Q_DECLARE_METATYPE(HTTPResult)
Q_DECLARE_METATYPE(Availability)
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<AIVerdict>)

char* toString(const AIVerdict& verdict) {
    // QCOMPARE finds these overloads by argument type and prints both sides of a mismatch with
    // them. It frees the returned buffer with delete[], which is why the text goes through
    // QTest::toString().
    return QTest::toString(QString::fromUtf8(verdict.toJson()));
}

// The kind goes in front, since a success and a failure may carry the same text and would
// otherwise print alike.
char* toString(const HTTPResult& result) {
    return QTest::toString((result.kind == HTTPResult::Kind::success
                                ? QStringLiteral("success: ")
                                : QStringLiteral("failure: ")) +
                           result.text);
}

char* toString(const AIBridge::TestResult& result) {
    return QTest::toString((result.ok ? QStringLiteral("ok: ") : QStringLiteral("not ok: ")) +
                           result.message);
}

namespace {

// Expected messages further down spell this name out, as in "接口可用（standin-model）", so the two have
// to change together.
const QString kModel = QStringLiteral("standin-model");

// The local agent as the tests script it.
class ScriptedAgent final : public LocalAgent {
public:
    // An empty path means that the program was not found. isAvailable() is tested with each of the
    // two paths missing in turn.
    std::optional<QString> cli;
    std::optional<QString> node;
    // A test that wants a working agent has to set this, because the default makes ping() fail.
    Availability availability = Availability::notInstalled();
    std::optional<QString> reply;
    std::optional<QString> failure;

    // Counts the calls of startServer(), so that a test can show a check did not launch anything.
    int starts = 0;
    QString lastPrompt;
    double lastTimeout = 0;

    std::optional<QString> cliPath() const override { return cli; }
    std::optional<QString> nodePath() const override { return node; }
    Availability startServer() override {
        ++starts;
        return availability;
    }
    // Returns at once whatever the timeout, so the tests check the value that was passed and not
    // the time that went by.
    std::optional<QString> ask(const QString& prompt, double timeoutSeconds) override {
        lastPrompt = prompt;
        lastTimeout = timeoutSeconds;
        return reply;
    }
    // Independent of `reply`: a test can keep an old failure while an answer is given, or give
    // neither.
    std::optional<QString> lastFailure() const override { return failure; }
};

// Addresses are stored unchecked, so malformed ones reach the bridge as written. The key keeps its
// default until a test sets one.
AIConfig httpConfig(const QString& baseURL, const QString& model = kModel) {
    AIConfig config;
    config.backend = AIBackend::http;
    config.baseURL = baseURL;
    config.model = model;
    return config;
}

// Leaves the address and the model at their defaults, as this backend is tested without them.
AIConfig agentConfig(const QString& key = QStringLiteral("ck_test-key")) {
    AIConfig config;
    config.backend = AIBackend::acp;
    config.apiKey = key;
    return config;
}

QList<AIBridge::Message> oneMessage(const QString& content) {
    return {
        {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}};
}

// The verdict for a reply that cannot be read. It neither deletes nor keeps, its title quotes the
// reply, and its confidence of 0.35 lies below the 0.6 that the prompt names for vague evidence.
AIVerdict fallback(const QString& title) {
    return {AIDecision::migrate, title, QStringLiteral("模型返回格式异常，建议人工复核"), 0.35};
}

// The same values as the JSON object in parseVerdict_data() and as the server's verdict mode, so
// one constant serves both kinds of test.
const AIVerdict kStandInVerdict{AIDecision::keep, QStringLiteral("仍在开发的 App 工程"),
                                QStringLiteral("有近期提交和依赖目录"), 0.9};

// Error bodies are quoted up to 200 characters, and the body is longer than that. ping_data() uses
// the same text.
QString unauthorizedText() {
    return QStringLiteral("HTTP 401：") +
           QString::fromUtf8(ChatCompletionsServer::unauthorizedBody()).left(200);
}

// The path lies under the home directory so that the prompt can shorten it to "~". The git details
// are left unset, which the prompt words as not being a repository.
Evidence sampleEvidence() {
    Evidence evidence;
    evidence.path = QDir::homePath() + QStringLiteral("/Projects/old-site");
    evidence.sizeText = QStringLiteral("2.1 GB");
    evidence.fileCount = 3;
    evidence.lastModifiedText = QStringLiteral("400 天前");
    evidence.treeSnippet = QStringLiteral("assets/ 另有 2 个文件");
    evidence.typeBreakdown = QStringLiteral(".psd 2 GB");
    evidence.cacheRatio = 0.0;
    return evidence;
}

// Runs `work` on a thread of its own, as background tasks do, and returns its result.
template <typename Work> auto onWorkerThread(Work work) {
    using Result = decltype(work());
    // Held in an optional, so Result needs no default constructor.
    std::optional<Result> result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    // Blocks the calling thread without a limit and runs no events there. Once it returns, the
    // result can be read without a lock.
    thread->wait();
    return *result;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() again for each
// data row.
class TestAIBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void parseVerdict_data();
    void parseVerdict();
    void analysisPromptText();
    void analyze_data();
    void analyze();

    void urlRules_data();
    void urlRules();
    void requestHeadersAndBody_data();
    void requestHeadersAndBody();
    void replyMapping_data();
    void replyMapping();
    void refusedConnection();
    void keyedRequestFollowsNoRedirect();
    void lateReplyAfterDeadlineIsIgnored_data();
    void lateReplyAfterDeadlineIsIgnored();

    void isAvailable_data();
    void isAvailable();
    void ping_data();
    void ping();
    void testConnection_data();
    void testConnection();
    void operationKeepsTheSettingsItStartedWith();

    void agentPing_data();
    void agentPing();
    void agentTestConnection_data();
    void agentTestConnection();
    void agentAnswersTheQuestions();

private:
    // "%1" stands for the stand-in's "http://127.0.0.1:<port>", "%U" for the same in capitals.
    QString base(const QString& pattern) const {
        // Plain replacement touches just these two marks, so an escape such as "%2F" passes
        // through unchanged, and a pattern with neither mark is returned as it is.
        const QString origin = m_server->baseURL(QString());
        return QString(pattern)
            .replace(QStringLiteral("%1"), origin)
            .replace(QStringLiteral("%U"), origin.toUpper());
    }

    // Replaced by init() before each row, so modes, queued responses and counts do not carry over.
    std::unique_ptr<ChatCompletionsServer> m_server;
};

void TestAIBridge::init() {
    m_server = std::make_unique<ChatCompletionsServer>();
    QVERIFY(m_server->isListening());
}

// The rows fit one rule: the text from the first "{" to the last "}" must parse as an object with
// a known decision, two texts and a numeric confidence. Otherwise the fallback applies, titled
// with up to 40 characters of the reply.
void TestAIBridge::parseVerdict_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<AIVerdict>("expected");

    const QString object = QStringLiteral("{\"decision\":\"keep\",\"title\":\"仍在开发的 App "
                                          "工程\",\"reason\":\"有近期提交和依赖目录\","
                                          "\"confidence\":0.9}");
    QTest::newRow("bare object") << object << kStandInVerdict;
    QTest::newRow("prose before and after")
        << QStringLiteral("好的，判断如下：\n") + object + QStringLiteral("\n以上仅供参考。")
        << kStandInVerdict;
    QTest::newRow("blank lines around")
        << QStringLiteral(" \n\t") + object + QStringLiteral("\n\n") << kStandInVerdict;
    QTest::newRow("markdown fence")
        << QStringLiteral("```json\n") + object + QStringLiteral("\n```") << kStandInVerdict;
    // The confidence is taken as given: 1.7 is not limited to 1.
    QTest::newRow("delete, confidence above one kept")
        << QStringLiteral(
               "{\"decision\":\"delete\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":1.7}")
        << AIVerdict{AIDecision::delete_, QStringLiteral("t"), QStringLiteral("r"), 1.7};
    // JSON does not tell 1 from 1.0, so a whole number is accepted, and unknown keys are ignored.
    QTest::newRow("integer confidence, extra key")
        << QStringLiteral("{\"decision\":\"migrate\",\"title\":\"t\",\"reason\":\"r\","
                          "\"confidence\":1,\"extra\":[1]}")
        << AIVerdict{AIDecision::migrate, QStringLiteral("t"), QStringLiteral("r"), 1.0};

    // 36 characters with the line feed, so nothing is cut here; the row shows that the line feed
    // becomes a space.
    const QString prose =
        QStringLiteral("这个目录看起来是一个旧项目的素材，\n建议迁移到外部存储后再决定是否删除。");
    QTest::newRow("no brace") << prose << fallback(QString(prose).replace('\n', ' ').left(40));
    // Two blanks and a line feed in front become three spaces, and the line feed at the end
    // becomes one. Trimming first would lose them.
    QTest::newRow("title from the untrimmed reply")
        << QStringLiteral("  \n无法判断\n") << fallback(QStringLiteral("   无法判断 "));
    // Two code points and four UTF-16 units, but one visible character. A plain left(40) would
    // keep 10 of them where 40 are expected.
    const QString thumb = QStringLiteral("👍🏽");
    QTest::newRow("title counts characters") << thumb.repeated(41) << fallback(thumb.repeated(40));
    // Each pair counts as two characters, so 21 pairs make 42 and the cut at 40 leaves 20 pairs.
    // The letter must not be merged with the emoji after it.
    const QString kaThumb = QStringLiteral("क") + thumb;
    QTest::newRow("title counts characters next to Devanagari")
        << kaThumb.repeated(21) << fallback(kaThumb.repeated(20));
    QTest::newRow("empty reply") << QString() << fallback(QString());
    // Both braces are there, but the first "{" comes after the last "}", so there is no span to
    // parse.
    QTest::newRow("reversed braces") << QStringLiteral("} 先看结论 { 再看理由")
                                     << fallback(QStringLiteral("} 先看结论 { 再看理由"));
    QTest::newRow("only an opening brace")
        << QStringLiteral("{ 没写完") << fallback(QStringLiteral("{ 没写完"));
    // The span from the first "{" to the last "}" covers both objects and the words between them,
    // which is not valid JSON. Neither object is picked out.
    const QString two = object + QStringLiteral(" 或者 ") + object;
    QTest::newRow("two objects") << two << fallback(two.left(40));
    const QString noConfidence =
        QStringLiteral("{\"decision\":\"keep\",\"title\":\"t\",\"reason\":\"r\"}");
    QTest::newRow("confidence missing") << noConfidence << fallback(noConfidence.left(40));
    // A number written as text is not converted, so the whole reply counts as malformed even
    // though the other fields are good.
    const QString textConfidence = QStringLiteral(
        "{\"decision\":\"keep\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":\"0.9\"}");
    QTest::newRow("confidence as text") << textConfidence << fallback(textConfidence.left(40));
    const QString unknownDecision = QStringLiteral(
        "{\"decision\":\"remove\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":0.9}");
    QTest::newRow("unknown decision") << unknownDecision << fallback(unknownDecision.left(40));
    // Decisions are matched by case, so "Keep" is as unknown as "remove".
    const QString upperDecision = QStringLiteral(
        "{\"decision\":\"Keep\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":0.9}");
    QTest::newRow("decision in another case") << upperDecision << fallback(upperDecision.left(40));
}

// Parsing gives a verdict for any reply in the table; a malformed one shows in the fallback's
// reason and not as an error.
void TestAIBridge::parseVerdict() {
    QFETCH(QString, reply);
    QFETCH(AIVerdict, expected);
    QCOMPARE(AIBridge::parseVerdict(reply), expected);
}

// Compares the whole prompt, so an edit to it must be repeated here. In the sample the home
// directory becomes "~" and a ratio of 0.0 becomes "0%". The keys asked of the model are those
// that parseVerdict() reads.
void TestAIBridge::analysisPromptText() {
    QCOMPARE(AIBridge::analysisPrompt(sampleEvidence()),
             QStringLiteral(
                 "你是一个 Mac 存储管理智能体。根据下面采集到的证据，判断这个目录的处置方式。\n"
                 "\n"
                 "【路径】~/Projects/old-site\n"
                 "【体积】2.1 GB  【文件数】3\n"
                 "【最后修改】400 天前\n"
                 "【顶层结构】assets/ 另有 2 个文件\n"
                 "【类型分布】.psd 2 GB\n"
                 "【缓存占比】0%\n"
                 "【git】不是 git 仓库\n"
                 "\n"
                 "只输出一个 JSON 对象，不要解释、不要 markdown 代码块。格式：\n"
                 "{\"decision\":\"delete|migrate|keep\",\"title\":\"这是什么（不超过25字）\","
                 "\"reason\":\"为什么这么判断（不超过60字）\",\"confidence\":0.0}\n"
                 "\n"
                 "判断原则：\n"
                 "- keep：开发工具链、SDK、虚拟机、版本库、依赖目录、明显仍在维护的项目\n"
                 "- delete：纯缓存、编译产物、日志、过期安装包（缓存占比高是关键信号）\n"
                 "- migrate：有历史价值的旧项目或素材，当前不用但不该删\n"
                 "- confidence 必须反映证据充分程度，证据模糊就低于 0.6"));
}

// A verdict and a failure are not opposites. A malformed reply still gives the fallback verdict
// without a failure, and a blank one gives neither.
void TestAIBridge::analyze_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("replyText");
    QTest::addColumn<std::optional<AIVerdict>>("expected");
    QTest::addColumn<std::optional<QString>>("failure");
    const std::optional<QString> none;

    // Fetches the text the server sends in a mode, so that the expected fallback title follows it.
    const auto content = [](Mode mode) {
        return ChatCompletionsServer::contentFor(mode, QString());
    };
    QTest::newRow("verdict") << Mode::verdict << QString()
                             << std::optional<AIVerdict>(kStandInVerdict) << none;
    QTest::newRow("prose around the verdict") << Mode::proseAroundVerdict << QString()
                                              << std::optional<AIVerdict>(kStandInVerdict) << none;
    QTest::newRow("no brace") << Mode::noBrace << QString()
                              << std::optional<AIVerdict>(
                                     fallback(content(Mode::noBrace).replace('\n', ' ').left(40)))
                              << none;
    // Compared without a cut or a replaced line feed, so the text of this mode has to stay within
    // 40 characters on one line.
    QTest::newRow("reversed braces")
        << Mode::reversedBraces << QString()
        << std::optional<AIVerdict>(fallback(content(Mode::reversedBraces))) << none;
    QTest::newRow("wrong field") << Mode::wrongField << QString()
                                 << std::optional<AIVerdict>(
                                        fallback(content(Mode::wrongField).left(40)))
                                 << none;
    // No verdict: the reason is the call's own failure, as the connection test words it.
    QTest::newRow("server error") << Mode::serverError << QString() << std::optional<AIVerdict>()
                                  << std::optional<QString>("HTTP 500：upstream model crashed");
    QTest::newRow("reply without end") << Mode::endless << QString() << std::optional<AIVerdict>()
                                       << std::optional<QString>("回复超过 16 MiB，已停止读取");
    // The call itself succeeds, so there is no failure to report, but blanks are not an answer to
    // parse.
    QTest::newRow("blank reply, no reason")
        << Mode::reply << QStringLiteral(" \n ") << std::optional<AIVerdict>() << none;
}

void TestAIBridge::analyze() {
    QFETCH(Mode, mode);
    QFETCH(QString, replyText);
    QFETCH(std::optional<AIVerdict>, expected);
    QFETCH(std::optional<QString>, failure);
    m_server->setMode(mode);
    m_server->setReplyText(replyText);

    const AIBridge bridge(httpConfig(m_server->baseURL()));
    const AIBridge::Analysis analysis = bridge.analyzeWithReason(sampleEvidence());
    QCOMPARE(analysis.verdict, expected);
    QCOMPARE(analysis.failure, failure);
    // One request even in the failing rows, so an analysis is not tried again.
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(m_server->lastPrompt(), AIBridge::analysisPrompt(sampleEvidence()));
    QCOMPARE(m_server->lastBody().value(QStringLiteral("max_tokens")).toInt(), 512);
}

// "/chat/completions" is added to the path unless it is there already, and a trailing slash is not
// doubled: "/v1/" gives "/v1/chat/completions". A query stays behind the new path.
void TestAIBridge::urlRules_data() {
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QByteArray>("target"); // empty: the address is refused

    QTest::newRow("ends in /v1") << "%1/v1" << QByteArray("/v1/chat/completions");
    QTest::newRow("ends in /v1/") << "%1/v1/" << QByteArray("/v1/chat/completions");
    QTest::newRow("no path") << "%1" << QByteArray("/chat/completions");
    QTest::newRow("root path") << "%1/" << QByteArray("/chat/completions");
    QTest::newRow("already complete")
        << "%1/v1/chat/completions" << QByteArray("/v1/chat/completions");
    QTest::newRow("complete with query")
        << "%1/openai/deployments/m/chat/completions?api-version=2024-06-01"
        << QByteArray("/openai/deployments/m/chat/completions?api-version=2024-06-01");
    QTest::newRow("query kept after the new path")
        << "%1/v1?tenant=a" << QByteArray("/v1/chat/completions?tenant=a");
    // Decoding "%2F" would turn one path segment into two and so address another resource.
    QTest::newRow("escapes kept") << "%1/proxy%2Fv1" << QByteArray("/proxy%2Fv1/chat/completions");
    QTest::newRow("blanks and line breaks around") << " \t%1/v1 \n"
                                                   << QByteArray("/v1/chat/completions");
    // A scheme is case-insensitive, so capitals must not make the address invalid.
    QTest::newRow("scheme in capitals") << "%U/v1" << QByteArray("/v1/chat/completions");

    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("only blanks") << "   \n" << QByteArray();
    QTest::newRow("no scheme") << "127.0.0.1:11434/v1" << QByteArray();
    // It has a scheme and a path, but nothing between the slashes to connect to.
    QTest::newRow("no host") << "http:///v1" << QByteArray();
    QTest::newRow("space inside") << "http://exa mple.com/v1" << QByteArray();
    // This row and the two after it have a scheme other than HTTP, and they are refused before
    // anything is opened.
    QTest::newRow("file") << "file:///etc/passwd" << QByteArray();
    QTest::newRow("ftp") << "ftp://127.0.0.1/v1" << QByteArray();
    QTest::newRow("script") << "javascript:alert(1)" << QByteArray();
}

void TestAIBridge::urlRules() {
    QFETCH(QString, baseURL);
    QFETCH(QByteArray, target);

    const AIBridge bridge(httpConfig(base(baseURL)));
    const HTTPResult result = bridge.httpChat(oneMessage(QStringLiteral("hi")), 16, 10);

    // A refused address must fail without a request. The return is needed because the checks below
    // dereference lastRequest(), which has nothing to point to in that case.
    if (target.isEmpty()) {
        QCOMPARE(result, HTTPResult::failure(QStringLiteral("接口地址不合法")));
        QCOMPARE(m_server->requestCount(), 0);
        return;
    }
    QCOMPARE(result, HTTPResult::success(QStringLiteral("正常")));
    QCOMPARE(m_server->lastRequest()->method, QByteArray("POST"));
    QCOMPARE(m_server->lastRequest()->target, target);
}

// A key of blanks counts as no key, and the header is then left out altogether and not sent as a
// bare "Bearer".
void TestAIBridge::requestHeadersAndBody_data() {
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QByteArray>("authorization"); // empty: no such header

    QTest::newRow("no key") << "" << QByteArray();
    QTest::newRow("blank key") << " \t\n" << QByteArray();
    QTest::newRow("key") << "sk-abc123" << QByteArray("Bearer sk-abc123");
    QTest::newRow("key with blanks around") << "  sk-abc123\n" << QByteArray("Bearer sk-abc123");
}

void TestAIBridge::requestHeadersAndBody() {
    QFETCH(QString, apiKey);
    QFETCH(QByteArray, authorization);

    // The model goes out as stored, untrimmed.
    AIConfig config = httpConfig(m_server->baseURL(), QStringLiteral("qwen2.5:7b "));
    config.apiKey = apiKey;
    const AIBridge bridge(config);
    QCOMPARE(bridge.httpChat(oneMessage(QStringLiteral("你好")), 16, 10).kind,
             HTTPResult::Kind::success);

    const LocalHttpServer::Request request = *m_server->lastRequest();
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Checked apart from the value, because header() gives the same empty result for a missing
    // header and for an empty one.
    QCOMPARE(request.hasHeader("Authorization"), !authorization.isEmpty());
    QCOMPARE(request.header("Authorization"), authorization);

    const QJsonObject body = m_server->lastBody();
    // QJsonObject lists its keys sorted, so this is the exact set of fields. A new field in the
    // request has to be added here.
    QCOMPARE(body.keys(), (QStringList{"max_tokens", "messages", "model", "stream"}));
    QCOMPARE(body.value("model").toString(), QStringLiteral("qwen2.5:7b "));
    QCOMPARE(body.value("max_tokens").toInt(), 16);
    // Compared as a JSON value: toBool() would also give false when the field is missing or is not
    // a boolean.
    QCOMPARE(body.value("stream"), QJsonValue(false));
    QCOMPARE(body.value("messages").toArray(),
             (QJsonArray{QJsonObject{{"role", "user"}, {"content", QStringLiteral("你好")}}}));
}

// The answer comes from one of two sources: the server's mode, or a queued status and body when
// `queuedStatus` is not 0.
void TestAIBridge::replyMapping_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("replyText");
    QTest::addColumn<int>("queuedStatus"); // 0: the mode answers
    QTest::addColumn<QByteArray>("queuedBody");
    QTest::addColumn<HTTPResult>("expected");

    // httpChat() passes the text on as it came; trimming is left to its callers, such as the
    // connection test.
    QTest::newRow("reply, untrimmed") << Mode::reply << QStringLiteral(" 正常\n") << 0
                                      << QByteArray() << HTTPResult::success(" 正常\n");
    QTest::newRow("401, first 200 characters of a long body")
        << Mode::unauthorized << QString() << 0 << QByteArray()
        << HTTPResult::failure(unauthorizedText());
    QTest::newRow("500") << Mode::serverError << QString() << 0 << QByteArray()
                         << HTTPResult::failure(QStringLiteral("HTTP 500：upstream model crashed"));
    QTest::newRow("200, not JSON")
        << Mode::notJson << QString() << 0 << QByteArray()
        << HTTPResult::failure(QStringLiteral("返回格式异常：<html>网关维护中</html>"));
    QTest::newRow("200, empty choices")
        << Mode::emptyChoices << QString() << 0 << QByteArray()
        << HTTPResult::failure(QStringLiteral("返回格式异常：{\"id\":\"x\",\"choices\":[]}"));
    // A body that is not UTF-8 cannot be quoted, so the message ends after its colon. The 404 row
    // below does the same behind the status.
    QTest::newRow("200, not UTF-8") << Mode::notUtf8 << QString() << 0 << QByteArray()
                                    << HTTPResult::failure(QStringLiteral("返回格式异常："));
    QTest::newRow("200, empty body") << Mode::emptyBody << QString() << 0 << QByteArray()
                                     << HTTPResult::failure(QStringLiteral("没有返回内容"));
    QTest::newRow("reset") << Mode::reset << QString() << 0 << QByteArray()
                           << HTTPResult::failure(QStringLiteral("网络错误：网络连接已中断。"));

    QTest::newRow("404, not UTF-8")
        << Mode::reply << QString() << 404 << QByteArray("\xff\xfe not found")
        << HTTPResult::failure(QStringLiteral("HTTP 404："));
    QTest::newRow("500, empty body") << Mode::reply << QString() << 500 << QByteArray()
                                     << HTTPResult::failure(QStringLiteral("HTTP 500："));
    QTest::newRow("429") << Mode::reply << QString() << 429 << QByteArray("slow down")
                         << HTTPResult::failure(QStringLiteral("HTTP 429：slow down"));
    // Success means exactly 200; other codes of the 2xx range are reported as failures.
    QTest::newRow("201 is not 200") << Mode::reply << QString() << 201 << QByteArray("{}")
                                    << HTTPResult::failure(QStringLiteral("HTTP 201：{}"));
    // The structure is right, but null is not a text, so this counts as a malformed reply and not
    // as an empty one.
    const QByteArray nullContent("{\"choices\":[{\"message\":{\"content\":null}}]}");
    // A body is read up to 16 MiB; past that the reading stops, whatever came.
    const QByteArray frame = ChatCompletionsServer::completion(QString());
    // 16 MiB are 16,777,216 bytes. With the size of the reply around an empty content taken off
    // and one byte for each "x", the whole body comes to exactly the limit, which is still
    // accepted.
    const QString fillsTheCap(16 * 1024 * 1024 - frame.size(), QLatin1Char('x'));
    const QString overCap = QStringLiteral("回复超过 16 MiB，已停止读取");
    QTest::newRow("a body of 16 MiB")
        << Mode::reply << QString() << 200 << ChatCompletionsServer::completion(fillsTheCap)
        << HTTPResult::success(fillsTheCap);
    QTest::newRow("a body one byte over 16 MiB")
        << Mode::reply << QString() << 200
        << ChatCompletionsServer::completion(fillsTheCap + QLatin1Char('x'))
        << HTTPResult::failure(overCap);
    QTest::newRow("a body without end")
        << Mode::endless << QString() << 0 << QByteArray() << HTTPResult::failure(overCap);
    QTest::newRow("content not text")
        << Mode::reply << QString() << 200 << nullContent
        << HTTPResult::failure(QStringLiteral("返回格式异常：") + QString::fromUtf8(nullContent));
    const QByteArray textMessage("{\"choices\":[{\"message\":\"hi\"}]}");
    QTest::newRow("message not an object")
        << Mode::reply << QString() << 200 << textMessage
        << HTTPResult::failure(QStringLiteral("返回格式异常：") + QString::fromUtf8(textMessage));
    // An empty text is a valid answer at this level, unlike an empty body, which fails further up
    // in this table.
    QTest::newRow("empty content") << Mode::reply << QString() << 200
                                   << QByteArray("{\"choices\":[{\"message\":{\"content\":\"\"}}]}")
                                   << HTTPResult::success(QString());
}

void TestAIBridge::replyMapping() {
    QFETCH(Mode, mode);
    QFETCH(QString, replyText);
    QFETCH(int, queuedStatus);
    QFETCH(QByteArray, queuedBody);
    QFETCH(HTTPResult, expected);
    m_server->setMode(mode);
    m_server->setReplyText(replyText);
    // Queued only for rows that carry a status; with 0, the mode set above decides the answer.
    if (queuedStatus != 0)
        m_server->enqueue(Response::of(queuedStatus, queuedBody));

    const AIBridge bridge(httpConfig(m_server->baseURL()));
    QCOMPARE(bridge.httpChat(oneMessage(QStringLiteral("hi")), 16, 10), expected);
}

// The port comes from a server that really listened, so it is a valid address that nobody answers
// on any more.
void TestAIBridge::refusedConnection() {
    QString address;
    {
        // The inner scope closes the server before the request is made. Its address has to be
        // copied out first.
        const LocalHttpServer closed;
        address = closed.url(QStringLiteral("/v1")).toString();
    }
    const AIBridge bridge(httpConfig(address));
    QCOMPARE(bridge.httpChat(oneMessage(QStringLiteral("hi")), 16, 10),
             HTTPResult::failure(QStringLiteral("网络错误：未能连接到服务器。")));
}

// A 307 asks the client to repeat the same POST, body included, at the new address. The bridge
// reports it like any status other than 200, so the key does not travel to a second server.
void TestAIBridge::keyedRequestFollowsNoRedirect() {
    ChatCompletionsServer elsewhere;
    const QByteArray location = elsewhere.baseURL(QStringLiteral("/v1/chat/completions")).toUtf8();
    m_server->enqueue(Response::of(307, "moved", {{"Location", location}}));

    AIConfig config = httpConfig(m_server->baseURL());
    config.apiKey = QStringLiteral("sk-secret");
    const AIBridge bridge(config);
    QCOMPARE(bridge.httpChat(oneMessage(QStringLiteral("hi")), 16, 10),
             HTTPResult::failure(QStringLiteral("HTTP 307：moved")));
    QCOMPARE(elsewhere.requestCount(), 0);
}

// The same deadline is tested where the caller sees a reason, through httpChat(), and where it
// sees just a missing reply, through ask() on a worker.
void TestAIBridge::lateReplyAfterDeadlineIsIgnored_data() {
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("httpChat on the calling thread") << false;
    QTest::newRow("ask on a worker thread") << true;
}

void TestAIBridge::lateReplyAfterDeadlineIsIgnored() {
    QFETCH(bool, onWorker);
    // A timeout of 0.5 s: the wait ends after 3.5 s, the request's own time
    // limit is 5 s, and the answer comes in between.
    const double timeout = 0.5;
    m_server->setMode(Mode::slow);
    m_server->setDelayMs(4500);
    // The same bridge serves the question that timed out and the one after it, so a leftover of
    // the first would show in the second.
    const AIBridge bridge(httpConfig(m_server->baseURL()));

    if (onWorker) {
        const std::optional<QString> reply =
            onWorkerThread([&] { return bridge.ask(QStringLiteral("hi"), timeout); });
        QCOMPARE(reply, std::optional<QString>());
    } else {
        QCOMPARE(bridge.httpChat(oneMessage(QStringLiteral("hi")), 16, timeout),
                 HTTPResult::failure(QStringLiteral("请求无响应")));
    }
    // Let the late answer arrive with this thread's events running.
    QTest::qWait(2000);

    // Switched only after the wait, when the delayed answer is over. The next question must get
    // its own reply.
    m_server->setMode(Mode::reply);
    QCOMPARE(bridge.ask(QStringLiteral("hi"), 10), std::optional<QString>(QStringLiteral("正常")));
    // The timed-out request and the later one; the timeout itself did not cause another try.
    QCOMPARE(m_server->requestCount(), 2);
}

// The HTTP backend needs an address that is not blank, and "x" is enough since it is not validated
// here. The agent backend needs both the program and node and ignores the address.
void TestAIBridge::isAvailable_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<AIBackend>("backend");
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<bool>("scriptedAgent");
    QTest::addColumn<bool>("cli");
    QTest::addColumn<bool>("node");
    QTest::addColumn<bool>("expected");

    const auto http = AIBackend::http;
    const auto acp = AIBackend::acp;
    QTest::newRow("endpoint set") << true << http << "x" << true << false << false << true;
    QTest::newRow("endpoint blank") << true << http << " \n\t" << true << false << false << false;
    // An installed agent does not make up for a missing address while the HTTP backend is
    // selected.
    QTest::newRow("endpoint empty") << true << http << "" << true << true << true << false;
    QTest::newRow("endpoint, disabled")
        << false << http << "https://h/v1" << true << false << false << false;
    QTest::newRow("agent and node") << true << acp << "" << true << true << true << true;
    QTest::newRow("agent without node") << true << acp << "" << true << true << false << false;
    QTest::newRow("node without agent") << true << acp << "x" << true << false << true << false;
    QTest::newRow("agent, disabled") << false << acp << "" << true << true << true << false;
    QTest::newRow("no agent client") << true << acp << "" << false << false << false << false;
}

void TestAIBridge::isAvailable() {
    QFETCH(bool, enabled);
    QFETCH(AIBackend, backend);
    QFETCH(QString, baseURL);
    QFETCH(bool, scriptedAgent);
    QFETCH(bool, cli);
    QFETCH(bool, node);
    QFETCH(bool, expected);

    AIConfig config = httpConfig(baseURL);
    config.enabled = enabled;
    config.backend = backend;
    // Declared before the bridge, which refers to it, so that it is destroyed after it.
    ScriptedAgent agent;
    if (cli)
        agent.cli.emplace(QStringLiteral("/opt/agent/bin/codebuddy"));
    if (node)
        agent.node.emplace(QStringLiteral("/usr/bin/node"));
    // The constructor without an agent is a case of its own, in which the agent backend has nobody
    // to ask.
    const std::unique_ptr<AIBridge> bridge = scriptedAgent
                                                 ? std::make_unique<AIBridge>(config, agent)
                                                 : std::make_unique<AIBridge>(config);
    QCOMPARE(bridge->isAvailable(), expected);
    // The check looks at paths and settings only, so it may be called often without launching a
    // server.
    QCOMPARE(agent.starts, 0);
}

// The conditions are tested in the order switched off, no address, no model, and the first that
// applies gives the message. An actual request follows only when none of them does.
void TestAIBridge::ping_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QString>("model");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    QTest::newRow("disabled") << false << "%1/v1" << kModel << Mode::reply << false
                              << "AI 能力已关闭";
    QTest::newRow("no base URL") << true << "" << kModel << Mode::reply << false
                                 << "还没填接口地址";
    QTest::newRow("no model") << true << "%1/v1"
                              << "" << Mode::reply << false << "还没填模型名";
    // ping() looks for an empty address, and this one has three blanks, so it goes on and is
    // refused by the address rules. isAvailable() treats the same text as not set.
    QTest::newRow("blank base URL passes the emptiness test")
        << true << "   " << kModel << Mode::reply << false << "接口地址不合法";
    // The model is not trimmed, so a single blank is sent as a name and appears as such between
    // the brackets.
    QTest::newRow("blank model is a model") << true << "%1/v1"
                                            << " " << Mode::reply << true << "接口可用（ ）";
    QTest::newRow("working") << true << "%1/v1" << kModel << Mode::reply << true
                             << "接口可用（standin-model）";
    QTest::newRow("refused key") << true << "%1/v1" << kModel << Mode::unauthorized << false
                                 << unauthorizedText();
}

void TestAIBridge::ping() {
    QFETCH(bool, enabled);
    QFETCH(QString, baseURL);
    QFETCH(QString, model);
    QFETCH(Mode, mode);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    m_server->setMode(mode);

    AIConfig config = httpConfig(base(baseURL), model);
    config.enabled = enabled;
    const AIBridge bridge(config);
    QCOMPARE(bridge.ping(), (AIBridge::TestResult{ok, message}));

    // Derived from the row instead of given as a column: a request is expected when the bridge is
    // enabled, the address leads to the server and a model is named.
    const bool reachesServer = enabled && baseURL.contains("%1") && !model.isEmpty();
    QCOMPARE(m_server->requestCount(), reachesServer ? 1 : 0);
    if (reachesServer) {
        QCOMPARE(m_server->lastPrompt(), QStringLiteral("ping"));
        QCOMPARE(m_server->lastBody().value("max_tokens").toInt(), 8);
    }
}

// `requests` tells how far the test got: 0 when switched off, 1 when the ping failed, 2 when the
// question followed the ping.
void TestAIBridge::testConnection_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("replyText");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    const QString ready = QStringLiteral("接口可用（standin-model）");
    QTest::newRow("disabled, nothing sent")
        << false << Mode::reply << "正常" << false << "AI 能力已关闭" << 0;
    QTest::newRow("ping fails") << true << Mode::serverError << "" << false
                                << "HTTP 500：upstream model crashed" << 1;
    QTest::newRow("working") << true << Mode::reply << "正常" << true
                             << ready + QStringLiteral(" · 回复：正常") << 2;
    const QString longReply =
        QStringLiteral("\n  第一行回复内容\n第二行👍🏽回复内容") +
        QStringLiteral("比较长一些，会被截断掉的部分在这里 \n");
    // 7 characters, a space for the line feed, 3, the emoji as one, 4, then 14 more make 30. In
    // UTF-16 units this is 33, so a cut by units would end three places earlier.
    const QString first30 = QStringLiteral("第一行回复内容 第二行👍🏽回复内容") +
                            QStringLiteral("比较长一些，会被截断掉的部分");
    QTest::newRow("reply trimmed, lines joined, cut to 30 characters")
        << true << Mode::reply << longReply << true << ready + QStringLiteral(" · 回复：") + first30
        << 2;
    // The ping passes, because any well-formed reply proves the endpoint works. The question then
    // finds just blanks, and the result turns into a failure with hints on what to check.
    QTest::newRow("blank reply") << true << Mode::reply << " \n " << false
                                 << ready + QStringLiteral("，但模型没回应：检查密钥是否正确、"
                                                           "模型名是否存在、账户是否有额度")
                                 << 2;
}

void TestAIBridge::testConnection() {
    QFETCH(bool, enabled);
    QFETCH(Mode, mode);
    QFETCH(QString, replyText);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(int, requests);
    m_server->setMode(mode);
    m_server->setReplyText(replyText);

    AIConfig config = httpConfig(m_server->baseURL());
    config.enabled = enabled;
    const AIBridge bridge(config);
    QCOMPARE(bridge.testConnection(), (AIBridge::TestResult{ok, message}));
    QCOMPARE(m_server->requestCount(), requests);
    // The question is looked at only when it was sent; with fewer requests the last one would be
    // the ping, or there would be none.
    if (requests == 2) {
        QCOMPARE(m_server->lastPrompt(), QStringLiteral("只回复两个字：正常"));
        QCOMPARE(m_server->lastBody().value("max_tokens").toInt(), 512);
    }
}

void TestAIBridge::operationKeepsTheSettingsItStartedWith() {
    ChatCompletionsServer other;
    // The ping is answered late, so the settings are replaced while it waits.
    m_server->enqueue([] {
        // Built in a lambda called on the spot, because the delay has to be set before the
        // response is queued.
        Response response = Response::of(
            200, "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"pong\"}}]}");
        response.delayMs = 1000;
        return response;
    }());
    AIBridge bridge(httpConfig(m_server->baseURL()));

    AIBridge::TestResult result;
    // `result` is written by the worker and read after wait() has returned, so it needs no lock.
    std::unique_ptr<QThread> worker(QThread::create([&] { result = bridge.testConnection(); }));
    worker->start();
    // Once the ping has arrived, the operation is under way with its settings taken, and its
    // answer is held back for a second. Replacing them earlier could let the worker start with the
    // new ones.
    QVERIFY(m_server->waitForRequests(1));
    bridge.setConfig(httpConfig(other.baseURL(), QStringLiteral("other-model")));
    QVERIFY(worker->wait(60'000));

    // The message names the first model and carries a reply, so both steps ran on the old
    // settings.
    QCOMPARE(result, (AIBridge::TestResult{true, "接口可用（standin-model） · 回复：正常"}));
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_server->lastBody().value("model").toString(), kModel);
    QCOMPARE(other.requestCount(), 0);
    // The replacement did take effect on the bridge itself; it just does not reach the operation
    // already running.
    QCOMPARE(bridge.config().model, QStringLiteral("other-model"));
}

// The key is checked before the server. The rows without one pair it with a running server and
// still expect the message about the key.
void TestAIBridge::agentPing_data() {
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<bool>("scriptedAgent");
    QTest::addColumn<Availability>("availability");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    const QString noKey = QStringLiteral("还没填 WorkBuddy 密钥（") + LocalAgent::keyPrefix() +
                          QStringLiteral(" 开头）。没有密钥服务能起，但 agent 层会拒绝回答");
    QTest::newRow("no key") << "" << true << Availability::running("1.2.3", 41234) << false
                            << noKey;
    QTest::newRow("blank key") << " \n"
                               << true << Availability::running("1.2.3", 41234) << false << noKey;
    QTest::newRow("running") << "ck_1" << true << Availability::running("1.2.3", 41234) << true
                             << "WorkBuddy 1.2.3 本地服务已就绪（端口 41234）";
    QTest::newRow("failed") << "ck_1" << true
                            << Availability::failed(QStringLiteral("本地服务 15 秒内没有就绪"))
                            << false << "本地服务 15 秒内没有就绪";
    QTest::newRow("not installed") << "ck_1" << true << Availability::notInstalled() << false
                                   << "这台机器没装 WorkBuddy，请改用「自带密钥接口」";
    QTest::newRow("unknown") << "ck_1" << true << Availability::unknown() << false << "还没检测";
    QTest::newRow("installed only") << "ck_1" << true << Availability::installed("1.2.3") << false
                                    << "WorkBuddy 已安装但本地服务没起来";
    // Having no agent object reads the same to the user as an agent that is not installed,
    // whatever the availability column holds.
    QTest::newRow("no agent client") << "ck_1" << false << Availability::unknown() << false
                                     << "这台机器没装 WorkBuddy，请改用「自带密钥接口」";
}

void TestAIBridge::agentPing() {
    QFETCH(QString, apiKey);
    QFETCH(bool, scriptedAgent);
    QFETCH(Availability, availability);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    // Used only when the row asks for it. Otherwise it stays unattached, and its count of starts
    // must remain 0.
    ScriptedAgent agent;
    agent.availability = availability;
    const AIConfig config = agentConfig(apiKey);
    const std::unique_ptr<AIBridge> bridge = scriptedAgent
                                                 ? std::make_unique<AIBridge>(config, agent)
                                                 : std::make_unique<AIBridge>(config);
    QCOMPARE(bridge->ping(), (AIBridge::TestResult{ok, message}));
    // Groups as (agent and key) ? 1 : 0. A blank key therefore ends the check before a server is
    // started.
    QCOMPARE(agent.starts, scriptedAgent && !apiKey.trimmed().isEmpty() ? 1 : 0);
}

// The question follows only a successful ping. When it gets no reply, the agent's own failure
// becomes the message if it holds a text, and a general hint does otherwise.
void TestAIBridge::agentTestConnection_data() {
    QTest::addColumn<Availability>("availability");
    QTest::addColumn<std::optional<QString>>("reply");
    QTest::addColumn<std::optional<QString>>("failure");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    const Availability running = Availability::running("1.2.3", 41234);
    const QString ready = QStringLiteral("WorkBuddy 1.2.3 本地服务已就绪（端口 41234）");
    const std::optional<QString> none;
    // The agent would reply here, but with no server running it must not come to the question.
    QTest::newRow("server down") << Availability::notInstalled() << std::optional<QString>("正常")
                                 << none << false
                                 << "这台机器没装 WorkBuddy，请改用「自带密钥接口」";
    QTest::newRow("reply") << running << std::optional<QString>("正常") << none << true
                           << ready + QStringLiteral(" · 回复：正常");
    QTest::newRow("reply with line feeds") << running << std::optional<QString>("正\n常") << none
                                           << true << ready + QStringLiteral(" · 回复：正 常");
    QTest::newRow("no reply, a failure kept")
        << running << none << std::optional<QString>("WorkBuddy 拒绝回答：额度已用完") << false
        << "WorkBuddy 拒绝回答：额度已用完";
    QTest::newRow("no reply, nothing kept")
        << running << none << none << false
        << "WorkBuddy 服务在，但模型没回话：确认 WorkBuddy 已登录且账号还有额度";
    // An empty failure text counts as none, so the user does not get a blank message.
    QTest::newRow("no reply, empty failure")
        << running << none << std::optional<QString>(QString()) << false
        << "WorkBuddy 服务在，但模型没回话：确认 WorkBuddy 已登录且账号还有额度";
}

void TestAIBridge::agentTestConnection() {
    QFETCH(Availability, availability);
    QFETCH(std::optional<QString>, reply);
    QFETCH(std::optional<QString>, failure);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    ScriptedAgent agent;
    agent.availability = availability;
    agent.reply = reply;
    agent.failure = failure;
    const AIBridge bridge(agentConfig(), agent);
    QCOMPARE(bridge.testConnection(), (AIBridge::TestResult{ok, message}));
    // With any other state the ping ends the test, and the agent's last prompt and timeout stay at
    // their initial values.
    if (availability.kind == Availability::Kind::running) {
        QCOMPARE(agent.lastPrompt, QStringLiteral("只回复两个字：正常"));
        QCOMPARE(agent.lastTimeout, 120.0);
    }
}

void TestAIBridge::agentAnswersTheQuestions() {
    ScriptedAgent agent;
    // The same reply text that the HTTP tests use, so both backends must arrive at the same
    // verdict.
    agent.reply = ChatCompletionsServer::contentFor(Mode::proseAroundVerdict, QString());
    const AIBridge bridge(agentConfig(), agent);

    QCOMPARE(bridge.analyze(sampleEvidence()), std::optional<AIVerdict>(kStandInVerdict));
    QCOMPARE(agent.lastPrompt, AIBridge::analysisPrompt(sampleEvidence()));
    // An analysis allows the agent 75 seconds, less than the 120 of the connection test.
    QCOMPARE(agent.lastTimeout, 75.0);

    // From here on the agent gives no reply, so there is no verdict; the fallback is for replies
    // that came but could not be read.
    agent.reply.reset();
    QCOMPARE(bridge.analyze(sampleEvidence()), std::optional<AIVerdict>());
    // Without a verdict, the agent's last failure is the reason, when it holds one.
    agent.failure = QStringLiteral("ACP 返回错误");
    QCOMPARE(bridge.analyzeWithReason(sampleEvidence()).failure, agent.failure);
    // An empty text is set here, not a missing one, and the bridge must still report no reason.
    agent.failure = QString();
    QCOMPARE(bridge.analyzeWithReason(sampleEvidence()).failure, std::optional<QString>());
    // ask() hands the caller's timeout on unchanged, fraction included.
    QCOMPARE(bridge.ask(QStringLiteral("hi"), 12.5), std::optional<QString>());
    QCOMPARE(agent.lastTimeout, 12.5);
    // Nothing of this goes to an endpoint.
    QCOMPARE(m_server->requestCount(), 0);
}

// The Q_OBJECT class is declared in this source file, so the moc output has to be included after
// it.
ORVANE_TEST_MAIN(TestAIBridge)
#include "tst_aibridge.moc"
