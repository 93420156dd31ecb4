/*
 * Puts questions to a model, through either a local agent or an HTTP chat-completions endpoint,
 * and turns evidence about a folder into a verdict. Prompts go through answer, which picks the
 * backend; HTTP ones continue through httpChat to readReply, which ping also uses for its check.
 * The mutex guards only the stored settings and is held just long enough to copy or replace them,
 * so a request in progress keeps the settings it began with and does not block setConfig. Calls
 * block their thread until a reply, a failure or the deadline. Failures come back as display text
 * or empty optionals.
 */
#include "ai/AIBridge.h"

#include "ai/WorkBuddyRuntime.h"
#include "platform/CappedReply.h"
#include "platform/NetworkErrorText.h"
#include "platform/OrderedJson.h"
#include "platform/TextUnits.h"
#include "platform/UnreadLimit.h"
#include "platform/Utf8.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {

// For an entry point made without an agent manager: the agent counts as not installed.
class NoLocalAgent final : public LocalAgent {
public:
    std::optional<QString> cliPath() const override { return std::nullopt; }
    std::optional<QString> nodePath() const override { return std::nullopt; }
    // ping turns this result into the advice to use an endpoint with one's own key.
    Availability startServer() override { return Availability::notInstalled(); }
    // Together with the empty lastFailure, this makes answer return neither a reply nor a reason.
    std::optional<QString> ask(const QString&, double) override { return std::nullopt; }
    std::optional<QString> lastFailure() const override { return std::nullopt; }
};

// The object is never deleted, so the reference stays valid for any bridge still in use while the
// process ends.
LocalAgent& noAgent() {
    static NoLocalAgent* const agent = new NoLocalAgent;
    return *agent;
}

// parseVerdict hands the reply to AIVerdict::fromJson, so the keys and decision words in this text
// have to stay in step with what that function reads.
QString analysisRules() {
    return QStringList{
        QStringLiteral("只输出一个 JSON 对象，不要解释、不要 markdown 代码块。格式："),
        QStringLiteral(R"({"decision":"delete|migrate|keep","title":"这是什么（不超过25字）",)"
                       R"("reason":"为什么这么判断（不超过60字）","confidence":0.0})"),
        QString(),
        QStringLiteral("判断原则："),
        QStringLiteral("- keep：开发工具链、SDK、虚拟机、版本库、依赖目录、明显仍在维护的项目"),
        QStringLiteral("- delete：纯缓存、编译产物、日志、过期安装包（缓存占比高是关键信号）"),
        QStringLiteral("- migrate：有历史价值的旧项目或素材，当前不用但不该删"),
        QStringLiteral("- confidence 必须反映证据充分程度，证据模糊就低于 0.6"),
    }
        .join(QLatin1Char('\n'));
}

constexpr int kBodyExcerptCharacters = 200;

// A body that is not valid UTF-8 gives an empty excerpt. The limit counts characters, not bytes.
QString bodyExcerpt(const QByteArray& body) {
    return TextUnits::leftCharacters(Utf8::decodeStrict(body).value_or(QString()),
                                     kBodyExcerptCharacters);
}

QString withSpacesForLineFeeds(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The endpoint for a base URL: only a web address with a host, so the key
// never goes to a file or to a scheme handler.
std::optional<QUrl> chatCompletionsURL(const QString& baseURL) {
    const QString text = baseURL.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed address instead of repairing it into one the user did not
    // type.
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    // Encoded, so escapes already in the path survive being set back.
    QString path = url.path(QUrl::FullyEncoded);
    // A base path of "/v1" or "/v1/" becomes "/v1/chat/completions", and an empty one
    // "/chat/completions". A path that already contains the endpoint is left as it is.
    if (!path.contains(QLatin1String("/chat/completions"))) {
        path += path.endsWith(QLatin1Char('/')) ? QLatin1String("chat/completions")
                                                : QLatin1String("/chat/completions");
        // The path is in encoded form here. The default mode of setPath would take its percent
        // signs literally and turn "%20" into "%2520".
        url.setPath(path, QUrl::TolerantMode);
    }
    return url;
}

QByteArray requestBody(const QString& model, const QList<AIBridge::Message>& messages,
                       int maxTokens) {
    QJsonArray list;
    for (const AIBridge::Message& message : messages) {
        QJsonObject object;
        for (auto it = message.cbegin(); it != message.cend(); ++it)
            object.insert(it.key(), it.value());
        list.append(object);
    }
    // Streaming is switched off because replyContent parses the body as one complete JSON
    // document.
    return OrderedJson::object({
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), list},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("stream"), false},
    });
}

// Qt reports 4xx and 5xx statuses as errors too; those codes only restate the status.
bool restatesStatus(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    // A 401, for instance, arrives as AuthenticationRequiredError, within the first range, and a
    // 400 as ProtocolInvalidOperationError. Refused connections and timeouts lie outside and
    // remain network errors.
    return (error >= E::ContentAccessDenied && error <= E::UnknownContentError) ||
           error == E::ProtocolInvalidOperationError ||
           (error >= E::InternalServerError && error <= E::UnknownServerError);
}

// Needs no separate check for malformed JSON: a failed parse gives a null document, whose lookups
// yield empty values and end in nullopt. Only the first choice is read. Empty text still counts as
// content, while a null content does not.
std::optional<QString> replyContent(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return std::nullopt;
    const QJsonValue message = choices.first().toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!message.isObject() || !content.isString())
        return std::nullopt;
    return content.toString();
}

// A chat-completions body: a real one, verdict and all, is a few kilobytes.
constexpr qint64 kReplyCap = 16 * CappedReply::kMiB;

AIBridge::HTTPResult readReply(QNetworkReply& reply, CappedReply& capped) {
    using Result = AIBridge::HTTPResult;
    // The reply was aborted there, so its error says nothing of the peer.
    if (const std::optional<QString> failure = capped.failure())
        return Result::failure(*failure);
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    // A status alone does not clear an error: if the connection breaks after a 200, the error does
    // not restate the status and is reported, so a partial body is not parsed. For a plain 4xx or
    // 5xx the code goes on, to show the server's own explanation.
    if (error != QNetworkReply::NoError && !(statusAttribute.isValid() && restatesStatus(error)))
        return Result::failure(QStringLiteral("网络错误：") + NetworkErrorText::describe(error));

    const QByteArray body = capped.body();
    if (const std::optional<QString> failure = capped.failure())
        return Result::failure(*failure);
    // A reply without a status counts as 0 and so fails the check below.
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // Only 200 passes. A redirect that was not followed also ends here, for example as "HTTP 302"
    // with the start of its body.
    if (status != 200)
        return Result::failure(QStringLiteral("HTTP ") + QString::number(status) +
                               QStringLiteral("：") + bodyExcerpt(body));
    if (body.isEmpty())
        return Result::failure(QStringLiteral("没有返回内容"));
    if (const std::optional<QString> content = replyContent(body))
        return Result::success(*content);
    return Result::failure(QStringLiteral("返回格式异常：") + bodyExcerpt(body));
}

int milliseconds(double seconds) {
    // 25 seconds become 25,000. Negative values become 0, and long ones stop at INT_MAX, about
    // 24.8 days, because the timers take an int.
    return int(std::clamp(std::llround(seconds * 1000.0), 0LL, static_cast<long long>(INT_MAX)));
}

AIBridge::Message userMessage(const QString& content) {
    return {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}};
}

} // namespace

// Without an agent the acp backend is never available, but the HTTP backend works in full.
AIBridge::AIBridge(const AIConfig& config) : AIBridge(config, noAgent()) {}

// The agent is borrowed, not owned, and has to outlive the bridge.
AIBridge::AIBridge(const AIConfig& config, LocalAgent& agent) : m_config(config), m_agent(agent) {}

// The stored settings are loaded on the first call only; later changes reach this object through
// setConfig.
AIBridge& AIBridge::shared() {
    // Never destroyed: background work may still copy the settings while the
    // process ends.
    static AIBridge* const bridge = new AIBridge(AIConfig::load(), WorkBuddyRuntime::shared());
    return *bridge;
}

// Returns a copy, so callers work on one consistent set of settings without holding the lock.
AIConfig AIBridge::config() const {
    QMutexLocker lock(&m_mutex);
    return m_config;
}

void AIBridge::setConfig(const AIConfig& config) {
    QMutexLocker lock(&m_mutex);
    m_config = config;
}

// Looks only at the settings and the agent's paths and sends no request, so true means configured,
// not working. An address of blanks counts as missing; the model name is not checked.
bool AIBridge::isAvailable() const {
    const AIConfig config = this->config();
    if (!config.enabled)
        return false;
    switch (config.backend) {
    case AIBackend::http:
        return !config.baseURL.trimmed().isEmpty();
    case AIBackend::acp:
        return m_agent.cliPath().has_value() && m_agent.nodePath().has_value();
    }
    return false;
}

AIBridge::TestResult AIBridge::ping() const {
    return ping(config());
}

// For HTTP this sends a real request, limited to 8 tokens and 25 seconds, and accepts any
// well-formed reply, even an empty one. For the agent it only starts the server; whether a model
// answers is left to testConnection.
AIBridge::TestResult AIBridge::ping(const AIConfig& config) const {
    if (!config.enabled)
        return {false, QStringLiteral("AI 能力已关闭")};

    if (config.backend == AIBackend::http) {
        if (config.baseURL.isEmpty())
            return {false, QStringLiteral("还没填接口地址")};
        if (config.model.isEmpty())
            return {false, QStringLiteral("还没填模型名")};
        const HTTPResult result = httpChat(config, {userMessage(QStringLiteral("ping"))}, 8, 25);
        if (result.kind == HTTPResult::Kind::failure)
            return {false, result.text};
        return {true, QStringLiteral("接口可用（") + config.model + QStringLiteral("）")};
    }

    // Checked before startServer, since without a key the server could start and still refuse to
    // answer.
    if (config.apiKey.trimmed().isEmpty())
        return {false, QStringLiteral("还没填 WorkBuddy 密钥（") + LocalAgent::keyPrefix() +
                           QStringLiteral(" 开头）。没有密钥服务能起，但 agent 层会拒绝回答")};
    const LocalAgent::Availability availability = m_agent.startServer();
    using Kind = LocalAgent::Availability::Kind;
    // Only a running server counts as success; the other states differ just in their message.
    switch (availability.kind) {
    case Kind::running:
        return {true, QStringLiteral("WorkBuddy ") + availability.version +
                          QStringLiteral(" 本地服务已就绪（端口 ") +
                          QString::number(availability.port) + QStringLiteral("）")};
    case Kind::failed:
        return {false, availability.text};
    case Kind::notInstalled:
        return {false, QStringLiteral("这台机器没装 WorkBuddy，请改用「自带密钥接口」")};
    case Kind::unknown:
        return {false, QStringLiteral("还没检测")};
    case Kind::installed:
        return {false, QStringLiteral("WorkBuddy 已安装但本地服务没起来")};
    }
    return {false, QStringLiteral("还没检测")};
}

AIBridge::TestResult AIBridge::testConnection() const {
    // Both steps use this one copy, so a setConfig in between cannot make the test check one
    // backend and question another.
    const AIConfig config = this->config();
    const TestResult readiness = ping(config);
    if (!readiness.ok)
        return readiness;

    const bool http = config.backend == AIBackend::http;
    // The agent gets three times as long as the endpoint, 120 seconds against 40.
    const Answer answer =
        this->answer(config, QStringLiteral("只回复两个字：正常"), http ? 40 : 120);
    // For HTTP the specific failure is replaced by a list of things to check, whereas the agent's
    // own reason is preferred below when there is one.
    if (!answer.reply && http)
        return {false, readiness.message +
                           QStringLiteral(
                               "，但模型没回应：检查密钥是否正确、模型名是否存在、账户是否有额度")};
    if (!answer.reply)
        return {false, answer.failure.value_or(QStringLiteral(
                           "WorkBuddy 服务在，但模型没回话：确认 WorkBuddy 已登录且账号还有额度"))};
    const QString& reply = *answer.reply;
    return {true, readiness.message + QStringLiteral(" · 回复：") +
                      TextUnits::leftCharacters(withSpacesForLineFeeds(reply), 30)};
}

// Drops the failure reason: callers see nullopt for an error as well as for an empty reply.
std::optional<QString> AIBridge::ask(const QString& prompt, double timeoutSeconds) const {
    return answer(config(), prompt, timeoutSeconds).reply;
}

// The result has three forms: a reply, a failure text, or neither when the model returned only
// blanks or the agent gave no reason. It does not look at config.enabled, which only isAvailable
// and ping check.
AIBridge::Answer AIBridge::answer(const AIConfig& config, const QString& prompt,
                                  double timeoutSeconds) const {
    if (config.backend == AIBackend::acp) {
        if (std::optional<QString> reply = m_agent.ask(prompt, timeoutSeconds))
            return {std::move(reply), std::nullopt};
        // May describe an earlier question: the agent keeps its last failure.
        std::optional<QString> failure = m_agent.lastFailure();
        // An empty text counts as no reason, so the value_or in testConnection falls back to its
        // own message instead of showing a blank one.
        if (failure && failure->isEmpty())
            failure.reset();
        return {std::nullopt, std::move(failure)};
    }
    const HTTPResult result = httpChat(config, {userMessage(prompt)}, 512, timeoutSeconds);
    if (result.kind == HTTPResult::Kind::failure)
        return {std::nullopt, result.text};
    const QString reply = result.text.trimmed();
    if (reply.isEmpty())
        return {};
    return {reply, std::nullopt};
}

std::optional<AIVerdict> AIBridge::analyze(const Evidence& evidence) const {
    return analyzeWithReason(evidence).verdict;
}

// An empty verdict here means that no answer came. Once there is a reply, parseVerdict always
// produces a verdict, even from unreadable text.
AIBridge::Analysis AIBridge::analyzeWithReason(const Evidence& evidence) const {
    const Answer answer = this->answer(config(), analysisPrompt(evidence), 75);
    if (!answer.reply)
        return {std::nullopt, answer.failure};
    return {parseVerdict(*answer.reply), std::nullopt};
}

QString AIBridge::analysisPrompt(const Evidence& evidence) {
    // Never destroyed: a judgement may still build its prompt while the process ends.
    static const QString& kRules = *new QString(analysisRules());
    return QStringLiteral(
               "你是一个 Mac 存储管理智能体。根据下面采集到的证据，判断这个目录的处置方式。"
               "\n\n") +
           evidence.promptBlock() + QStringLiteral("\n\n") + kRules;
}

// Cuts from the first opening to the last closing brace, which drops prose or a code fence around
// the object: from 'Result: {"a":1} done' it keeps '{"a":1}'.
AIVerdict AIBridge::parseVerdict(const QString& reply) {
    const QString trimmed = reply.trimmed();
    const qsizetype open = trimmed.indexOf(QLatin1Char('{'));
    const qsizetype close = trimmed.lastIndexOf(QLatin1Char('}'));
    std::optional<QString> candidate;
    // With a brace missing, the whole text is tried. If the last closing brace comes before the
    // first opening one, there is no candidate and the fallback applies.
    if (open < 0 || close < 0)
        candidate = trimmed;
    else if (close > open)
        candidate = trimmed.mid(open, close - open + 1);
    if (candidate) {
        if (const std::optional<AIVerdict> verdict = AIVerdict::fromJson(candidate->toUtf8()))
            return *verdict;
    }
    // The fallback deletes nothing: it suggests migrating, with a confidence of 0.35, below the
    // 0.6 the prompt names for vague evidence. The start of the reply serves as title, so the user
    // can see what the model said.
    return {AIDecision::migrate, TextUnits::leftCharacters(withSpacesForLineFeeds(reply), 40),
            QStringLiteral("模型返回格式异常，建议人工复核"), 0.35};
}

AIBridge::HTTPResult AIBridge::httpChat(const QList<Message>& messages, int maxTokens,
                                        double timeoutSeconds) const {
    return httpChat(config(), messages, maxTokens, timeoutSeconds);
}

AIBridge::HTTPResult AIBridge::httpChat(const AIConfig& config, const QList<Message>& messages,
                                        int maxTokens, double timeoutSeconds) {
    const std::optional<QUrl> url = chatCompletionsURL(config.baseURL);
    if (!url)
        return HTTPResult::failure(QStringLiteral("接口地址不合法"));

    QNetworkRequest request(*url);
    // The transfer timeout fires when no data moves for that long, and is at least 5 seconds. The
    // deadline below limits the whole exchange: for 40 seconds it comes at 43, so a stalled
    // transfer normally fails first with its own network error, and a reply that trickles in still
    // ends.
    request.setTransferTimeout(milliseconds(std::max(5.0, timeoutSeconds)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QString key = config.apiKey.trimmed();
    // A blank key sends no Authorization header at all, so endpoints without a key can be used.
    if (!key.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        // A redirect would carry the key to whatever host it names.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    }

    // A manager of the calling thread, driven by a local event loop until the
    // reply ends or the deadline passes.
    QNetworkAccessManager manager;
    // Declared after the manager and before capped, so destruction runs in reverse: first capped,
    // which refers to the reply, then the reply, then its manager.
    const std::unique_ptr<QNetworkReply> reply(
        UnreadLimit::post(manager, request, requestBody(config.model, messages, maxTokens)));
    CappedReply capped(*reply, kReplyCap);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(milliseconds(timeoutSeconds + 3.0));
    // If the reply has already finished, its signal will not come again and the loop would sit
    // until the deadline. User input is held back so that a click cannot start another action
    // inside this call.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    // Asks the reply itself, not which signal ended the loop, so an answer that finishes together
    // with the deadline is still used.
    if (reply->isFinished())
        return readReply(*reply, capped);
    // Past the deadline: the late answer is never read. The manager goes with
    // this call, so the request is dropped rather than left to finish unseen.
    reply->abort();
    return HTTPResult::failure(QStringLiteral("请求无响应"));
}
