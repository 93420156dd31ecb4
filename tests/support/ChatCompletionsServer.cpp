/*
 * Answers chat-completions requests with a canned response picked by the current mode. Setters
 * store the mode, reply text and delay under one mutex; for each request the HTTP server calls
 * respond(), which copies those three and builds the answer from them. Completion modes go through
 * contentFor() for the text and completion() for the envelope, while the others give a broken or
 * failing answer directly. The last*() readers work on the requests the HTTP server recorded.
 */
#include "ChatCompletionsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {

using Response = LocalHttpServer::Response;

const LocalHttpServer::Headers kJson{{"Content-Type", "application/json"}};
const LocalHttpServer::Headers kText{{"Content-Type", "text/plain; charset=utf-8"}};

} // namespace

ChatCompletionsServer::ChatCompletionsServer() {
    m_http.setResponder(
        [this](const LocalHttpServer::Request& request) { return respond(request); });
}

ChatCompletionsServer::~ChatCompletionsServer() = default;

QString ChatCompletionsServer::baseURL(const QString& path) const {
    return m_http.url(path).toString();
}

void ChatCompletionsServer::setMode(Mode mode) {
    QMutexLocker lock(&m_mutex);
    m_mode = mode;
}

void ChatCompletionsServer::setReplyText(const QString& text) {
    QMutexLocker lock(&m_mutex);
    m_replyText = text;
}

QString ChatCompletionsServer::replyText() const {
    QMutexLocker lock(&m_mutex);
    return m_replyText;
}

void ChatCompletionsServer::setDelayMs(int delayMs) {
    QMutexLocker lock(&m_mutex);
    m_delayMs = delayMs;
}

int ChatCompletionsServer::delayMs() const {
    QMutexLocker lock(&m_mutex);
    return m_delayMs;
}

void ChatCompletionsServer::enqueue(const LocalHttpServer::Response& response) {
    m_http.enqueue(response);
}

QString ChatCompletionsServer::contentFor(Mode mode, const QString& replyText) {
    const QString verdict = QStringLiteral(
        R"({"decision":"keep","title":"仍在开发的 App 工程","reason":"有近期提交和依赖目录","confidence":0.9})");
    switch (mode) {
    case Mode::verdict:
        return verdict;
    case Mode::proseAroundVerdict:
        // The prose holds no braces, so the first "{" and the last "}" still bound the verdict
        // exactly.
        return QStringLiteral("好的，判断如下：\n") + verdict +
               QStringLiteral("\n以上仅供参考，请人工确认。");
    case Mode::noBrace:
        return QStringLiteral(
            "这个目录看起来是一个旧项目的素材，\n建议迁移到外部存储后再决定是否删除。");
    case Mode::reversedBraces:
        // The "}" is at index 0 and the "{" at 7, so a cut from the first "{" to the last "}"
        // would end before it starts.
        return QStringLiteral("} 先看结论 { 再看理由");
    case Mode::wrongField:
        // Well-formed and complete, so only the value of "decision" sets it apart from a usable
        // verdict.
        return QStringLiteral(
            R"({"decision":"remove","title":"缓存","reason":"可以清理","confidence":0.8})");
    // Also reached by modes whose answer is not built from this content.
    default:
        return replyText;
    }
}

QByteArray ChatCompletionsServer::completion(const QString& content) {
    // The content goes in as a string, not as nested JSON: toJson escapes the quotes of a verdict,
    // and the client has to parse it a second time.
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    const QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-standin")},
                           {QStringLiteral("object"), QStringLiteral("chat.completion")},
                           {QStringLiteral("choices"), QJsonArray{choice}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray ChatCompletionsServer::unauthorizedBody() {
    // 300 characters, Chinese and ASCII mixed, each one UTF-16 unit.
    const QString head = QStringLiteral(R"({"error":{"message":")");
    const QString tail = QStringLiteral(R"(","type":"invalid_request_error"}})");
    // The head has 21 characters and the tail 34, which leaves 245 for the message; 20 repeats of
    // 33 characters give 660, enough to cut from. The cut keeps 32 Chinese characters of three
    // bytes each, so the body is 300 characters but 364 bytes.
    QString message = QStringLiteral("密钥无效 Incorrect API key provided. ")
                          .repeated(20)
                          .left(300 - head.size() - tail.size());
    return (head + message + tail).toUtf8();
}

std::optional<LocalHttpServer::Request> ChatCompletionsServer::lastRequest() const {
    // One copy of the list serves both the check and the read, so a request arriving in between
    // cannot disturb them.
    const QList<LocalHttpServer::Request> requests = m_http.requests();
    if (requests.isEmpty())
        return std::nullopt;
    return requests.last();
}

QJsonObject ChatCompletionsServer::lastBody() const {
    const std::optional<LocalHttpServer::Request> request = lastRequest();
    return request ? QJsonDocument::fromJson(request->body).object() : QJsonObject();
}

QString ChatCompletionsServer::lastPrompt() const {
    const QJsonArray messages = lastBody().value(QStringLiteral("messages")).toArray();
    // Any other number of messages gives an empty string, so a test also notices an extra system
    // message.
    return messages.size() == 1
               ? messages.first().toObject().value(QStringLiteral("content")).toString()
               : QString();
}

LocalHttpServer::Response ChatCompletionsServer::respond(const LocalHttpServer::Request&) const {
    Mode mode;
    QString replyText;
    int delayMs;
    {
        // Copied together under the lock, so an answer never mixes settings from before and after
        // a single setter call; the response is then built without holding it.
        QMutexLocker lock(&m_mutex);
        mode = m_mode;
        replyText = m_replyText;
        delayMs = m_delayMs;
    }
    Response response;
    switch (mode) {
    case Mode::unauthorized:
        response = Response::of(401, unauthorizedBody(), kJson);
        break;
    case Mode::serverError:
        response = Response::of(500, "upstream model crashed", kText);
        break;
    case Mode::notJson:
        response = Response::of(200, "<html>网关维护中</html>", kText);
        break;
    case Mode::emptyChoices:
        // Valid JSON with the expected key, so a client fails only when it reaches for the first
        // choice.
        response = Response::of(200, R"({"id":"x","choices":[]})", kJson);
        break;
    case Mode::notUtf8:
        // The bytes ff and fe never occur in UTF-8, and c3 opens a two-byte sequence that the "]"
        // does not complete. The brackets around them balance.
        response = Response::of(200, QByteArray("{\"choices\":[\xff\xfe\xc3]}"), kJson);
        break;
    case Mode::emptyBody:
        response = Response::of(200, {}, kJson);
        break;
    case Mode::reset:
        response = Response::with(LocalHttpServer::Behaviour::reset);
        break;
    case Mode::endless:
        // The opening leaves the content string unclosed and the filler is plain "x", so the body
        // stays a valid beginning of JSON however much is read.
        response =
            Response::endless(200, R"({"choices":[{"message":{"role":"assistant","content":")",
                              QByteArray(64 * 1024, 'x'), kJson);
        break;
    case Mode::silent:
        response = Response::with(LocalHttpServer::Behaviour::silent);
        break;
    case Mode::slow:
        response = Response::of(200, completion(replyText), kJson);
        // The wait is handed to the server with the response; respond() itself returns at once.
        response.delayMs = delayMs;
        break;
    default:
        response = Response::of(200, completion(contentFor(mode, replyText)), kJson);
        break;
    }
    return response;
}
