// The protocol client of WorkBuddyRuntime: JSON-RPC requests to the local agent
// server, each answered as a server-sent event stream.

#include "ai/ServerProcess.h"
#include "ai/WorkBuddyRuntime.h"

#include "platform/CappedReply.h"
#include "platform/TextUnits.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <condition_variable>

namespace {

// Where a refusal's metadata carries the agent's own explanation.
const QString kErrorMessageKey = QStringLiteral("codebuddy.ai/errorMessage");

// Each request gets an event stream of its own, so a fixed number is enough: it only has to tell
// the awaited response from the other messages on that stream.
enum RequestId { kInitialize = 1, kNewSession = 2, kPrompt = 3 };

// An answer, counted as the bytes of the events that carry its pieces. A real
// verdict is a few hundred characters.
constexpr qint64 kAnswerCap = 16 * CappedReply::kMiB;

QJsonObject rpc(int id, const QString& method, const QJsonObject& params) {
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("method"), method},
            {QStringLiteral("params"), params}};
}

// Malformed JSON yields a null document in Qt, so the one isObject() test covers both a parse
// failure and valid JSON of another shape, such as an array. Frame handlers skip such a payload;
// explainRefusal() falls back to the raw text.
std::optional<QJsonObject> parseObject(const QByteArray& payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Only a numeric id matches. A notification without an id, or an id sent as the string "3", is not
// taken for the answer.
bool hasId(const QJsonObject& message, int id) {
    const QJsonValue value = message.value(QStringLiteral("id"));
    return value.isDouble() && value.toDouble() == id;
}

// The textual form of an "error" value: its compact JSON.
QString rendered(const QJsonValue& value) {
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    // A QJsonDocument holds only an array or an object, so a scalar is wrapped in a one-element
    // array and the brackets are cut off again: 42 becomes "[42]", then "42".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.sliced(1, wrapped.size() - 2));
}

// What a frame handler shares with the caller that waits for it.
struct Waiter {
    // Guards the flags and also the result fields that the derived waiters add: the frame handler
    // writes them while the caller may be reading.
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool ended = false; // the stream closed without the awaited response

    // The flag changes under the mutex, so a caller between testing the condition and going to
    // sleep cannot miss it. The mutex is not recursive: handlers must release it before calling
    // signal() or end().
    void signal() {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        changed.notify_all();
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
    // Does not say why it returned; callers read the flags afterwards under the mutex, and neither
    // flag set means the limit passed. The condition also covers a signal that came before the
    // wait began.
    void wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return signalled || ended; });
    }
};

// Waits for the response to one request: the first message with its id.
struct ResponseWaiter : Waiter {
    std::optional<QJsonObject> response;
};

// The handlers share ownership of the waiter, because the reader can outlive the caller's wait:
// the initialize reader stays in m_initStream after openSessionLocked() has returned.
std::unique_ptr<SSEReader> responseReader(int id, const std::shared_ptr<ResponseWaiter>& waiter) {
    auto reader = std::make_unique<SSEReader>([id, waiter](const QByteArray& payload) {
        const std::optional<QJsonObject> message = parseObject(payload);
        if (!message || !hasId(*message, id))
            return;
        {
            std::lock_guard lock(waiter->mutex);
            // The first match wins; a repeated response cannot change what the caller is reading.
            if (waiter->response)
                return;
            waiter->response = message;
        }
        waiter->signal();
    });
    // A stream that closes after its response sets both flags, so callers look at the response
    // before they look at `ended`.
    reader->setOnEnd([waiter] { waiter->end(); });
    return reader;
}

// The "error" of a response, rendered, when it has one.
std::optional<QString> errorOf(const QJsonObject& response) {
    // Presence decides, not the value: an "error" of null still counts and is rendered as "null".
    if (!response.contains(QStringLiteral("error")))
        return std::nullopt;
    return rendered(response.value(QStringLiteral("error")));
}

// Collects a streamed answer. Pieces are appended to `reply` until the final response signals or
// the cap is passed; at most one of `error` and `refused` is set.
struct PromptWaiter : Waiter {
    QString reply;
    qint64 replyBytes = 0;
    bool overCap = false;
    bool error = false;
    bool refused = false;
    // Can be empty while `refused` is true: the metadata gave no explanation, and ask() uses its
    // own text.
    std::optional<QString> refusal;
};

const QString kStreamLost = QStringLiteral("连接已断开");

} // namespace

// Picks the most specific text on offer. The metadata string may itself be JSON:
// {"message":"A","data":{"details":"B"}} gives B, without "data" it gives A, and plain text is
// returned cut to 160. No metadata object or no string in it gives nothing.
std::optional<QString> WorkBuddyRuntime::explainRefusal(const QJsonObject& result) {
    const QJsonValue meta = result.value(QStringLiteral("_meta"));
    if (!meta.isObject())
        return std::nullopt;
    const QJsonValue message = meta.toObject().value(kErrorMessageKey);
    if (!message.isString())
        return std::nullopt;
    const QString text = message.toString();
    if (const std::optional<QJsonObject> parsed = parseObject(text.toUtf8())) {
        const QJsonValue data = parsed->value(QStringLiteral("data"));
        if (data.isObject() && data.toObject().value(QStringLiteral("details")).isString())
            return data.toObject().value(QStringLiteral("details")).toString();
        if (parsed->value(QStringLiteral("message")).isString())
            return parsed->value(QStringLiteral("message")).toString();
    }
    return TextUnits::leftCharacters(text, 160);
}

// Authenticates with the server's password, as it serves the connect call that comes before any
// session token exists; acpRequest() uses the token that call returns.
WorkBuddyRuntime::Fetched WorkBuddyRuntime::postJSON(const QString& path,
                                                     const QJsonObject& body) const {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + path));
    request.setTransferTimeout(int(m_timings.connectTimeout.count()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + m_password.toUtf8());
    request.setRawHeader("x-codebuddy-request", "1");
    return syncFetch(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Needs the connection id and token from a completed connect. The result is a self-contained
// value, so ask() can build it under m_lock and send it after letting go.
SSEReader::Request WorkBuddyRuntime::acpRequest(const QJsonObject& body) const {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port) +
                                 QStringLiteral("/api/v1/acp")));
    // Qt's transfer timeout limits the time without any bytes, not the total length of the stream;
    // ask() bounds the total with its own wait.
    request.setTransferTimeout(int(m_timings.streamTimeout.count()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + m_sessionToken.toUtf8());
    request.setRawHeader("acp-connection-id", m_connectionId.toUtf8());
    request.setRawHeader("Accept", "application/json, text/event-stream");
    request.setRawHeader("x-codebuddy-request", "1");
    return {request, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

std::optional<QString> WorkBuddyRuntime::lastFailure() const {
    std::lock_guard lock(m_lock);
    return m_lastFailure;
}

bool WorkBuddyRuntime::openSession() {
    std::lock_guard lock(m_lock);
    return openSessionLocked();
}

// The caller holds m_lock, also through the waits below. The order is fixed: a running server,
// connect for the id and token, initialize, then session/new; each step that fails records
// m_lastFailure and stops.
bool WorkBuddyRuntime::openSessionLocked() {
    // A session lives only as long as the server that holds it.
    if (m_sessionId && m_initStream && m_proc && !m_proc->hasExited())
        return true;

    if (startStep().kind != Availability::Kind::running) {
        m_lastFailure = QStringLiteral("本地服务没起来");
        return false;
    }

    const Fetched fetched = postJSON(QStringLiteral("/api/v1/acp/connect"), QJsonObject());
    const std::optional<QJsonObject>& connection = fetched.object;
    if (!connection || !connection->value(QStringLiteral("connectionId")).isString() ||
        !connection->value(QStringLiteral("sessionToken")).isString()) {
        m_lastFailure = QStringLiteral("ACP connect 失败（端口 ") + QString::number(m_port) +
                        QLatin1Char(' ') +
                        fetched.failure.value_or(QStringLiteral("无有效响应，可能密码或鉴权不对")) +
                        QStringLiteral("）");
        return false;
    }
    m_connectionId = connection->value(QStringLiteral("connectionId")).toString();
    m_sessionToken = connection->value(QStringLiteral("sessionToken")).toString();

    // Initialize. Its stream stays open for the life of the session; what comes
    // on it later is ignored.
    auto initialized = std::make_shared<ResponseWaiter>();
    // The old reader belongs to an earlier connection, so it is stopped before its place is taken.
    if (m_initStream)
        m_initStream->cancel();
    m_initStream = responseReader(kInitialize, initialized);
    m_initStream->start(acpRequest(rpc(kInitialize, QStringLiteral("initialize"),
                                       {{QStringLiteral("protocolVersion"), 1},
                                        {QStringLiteral("clientCapabilities"), QJsonObject()}})));
    initialized->wait(m_timings.sessionWait);
    {
        std::lock_guard lock(initialized->mutex);
        const std::optional<QJsonObject>& response = initialized->response;
        if (!response || !response->contains(QStringLiteral("result"))) {
            // Read before the reset, which destroys the reader that holds it.
            const std::optional<QString> readerFailure = m_initStream->failure();
            m_initStream->cancel();
            m_initStream.reset();
            // Three outcomes are told apart: a response without a result, a stream that closed
            // early, and neither, which is a timeout.
            if (response)
                m_lastFailure = QStringLiteral("ACP initialize 被拒：") +
                                errorOf(*response).value_or(QStringLiteral("无错误信息"));
            else if (initialized->ended)
                m_lastFailure =
                    QStringLiteral("ACP initialize 被拒：") + readerFailure.value_or(kStreamLost);
            else
                m_lastFailure =
                    QStringLiteral("ACP initialize 30 秒超时（服务在，但 ACP 通道没应答）");
            return false;
        }
    }

    // A new session.
    auto created = std::make_shared<ResponseWaiter>();
    const std::unique_ptr<SSEReader> newSession = responseReader(kNewSession, created);
    newSession->start(acpRequest(rpc(kNewSession, QStringLiteral("session/new"),
                                     {{QStringLiteral("cwd"), QDir::homePath()},
                                      {QStringLiteral("mcpServers"), QJsonArray()}})));
    created->wait(m_timings.sessionWait);
    // This stream was opened for one response only, unlike the initialize stream, so it is closed
    // whether or not the wait succeeded.
    newSession->cancel();

    std::lock_guard lock(created->mutex);
    const std::optional<QJsonObject>& response = created->response;
    // A missing or misshapen "result" turns into an empty object, so each such case ends as a
    // non-string id and takes the failure path.
    const QJsonValue sessionId = response ? response->value(QStringLiteral("result"))
                                                .toObject()
                                                .value(QStringLiteral("sessionId"))
                                          : QJsonValue();
    if (sessionId.isString()) {
        m_sessionId = sessionId.toString();
        return true;
    }
    const std::optional<QString> error = response ? errorOf(*response) : std::nullopt;
    QString detail = QStringLiteral("30 秒无响应");
    if (error)
        detail = *error;
    else if (!response && created->ended)
        detail = newSession->failure().value_or(kStreamLost);
    m_lastFailure = QStringLiteral("session/new 没拿到 sessionId：") + detail;
    return false;
}

// Returns the trimmed answer, or nothing. `timeout` is in seconds and covers the exchange alone;
// opening a session has its own waits.
std::optional<QString> WorkBuddyRuntime::ask(const QString& prompt, double timeout) {
    QString sessionId;
    SSEReader::Request request;
    {
        std::lock_guard lock(m_lock);
        if (!openSessionLocked())
            return std::nullopt;
        sessionId = *m_sessionId;
        const QJsonObject text{{QStringLiteral("type"), QStringLiteral("text")},
                               {QStringLiteral("text"), prompt}};
        request = acpRequest(rpc(kPrompt, QStringLiteral("session/prompt"),
                                 {{QStringLiteral("sessionId"), sessionId},
                                  {QStringLiteral("prompt"), QJsonArray{text}}}));
    }

    // The exchange and its wait run without the manager's lock.
    auto answer = std::make_shared<PromptWaiter>();
    // Two kinds of message matter: text chunks, which are appended, and the response with the
    // prompt's id, which finishes the answer. Chunks "Hel" and "lo" followed by that response give
    // "Hello".
    SSEReader stream([answer](const QByteArray& payload) {
        const std::optional<QJsonObject> message = parseObject(payload);
        if (!message)
            return;
        if (message->value(QStringLiteral("method")).toString() ==
            QLatin1String("session/update")) {
            const QJsonObject update = message->value(QStringLiteral("params"))
                                           .toObject()
                                           .value(QStringLiteral("update"))
                                           .toObject();
            const QJsonValue text =
                update.value(QStringLiteral("content")).toObject().value(QStringLiteral("text"));
            if (update.value(QStringLiteral("sessionUpdate")).toString() ==
                    QLatin1String("agent_message_chunk") &&
                text.isString()) {
                {
                    std::lock_guard lock(answer->mutex);
                    if (answer->signalled || answer->overCap)
                        return;
                    // The whole event counts, not just its text: a 200-byte event carrying two
                    // characters adds 200. A total equal to the cap is still accepted.
                    answer->replyBytes += payload.size();
                    if (answer->replyBytes <= kAnswerCap) {
                        answer->reply += text.toString();
                        return;
                    }
                    answer->overCap = true;
                    // The partial text is dropped, as an answer over the cap is never returned.
                    answer->reply.clear();
                    answer->reply.squeeze();
                }
                // The waiter stops the stream.
                answer->end();
                return;
            }
        }
        if (!hasId(*message, kPrompt))
            return;
        {
            std::lock_guard lock(answer->mutex);
            if (answer->signalled || answer->overCap)
                return;
            const QJsonValue result = message->value(QStringLiteral("result"));
            if (message->contains(QStringLiteral("error"))) {
                // An error wins over a result. A refusal, by contrast, arrives as a successful
                // response whose stopReason says so; other stop reasons count as a normal end.
                answer->error = true;
            } else if (result.isObject() &&
                       result.toObject().value(QStringLiteral("stopReason")).toString() ==
                           QLatin1String("refusal")) {
                answer->refused = true;
                answer->refusal = explainRefusal(result.toObject());
            }
        }
        answer->signal();
    });
    stream.setOnEnd([answer] { answer->end(); });
    stream.start(request);
    // 1.5 becomes 1500 ms and a negative timeout becomes 0. The upper bound of 1e12 ms is 1e18 ns,
    // which still fits a signed 64-bit nanosecond count.
    const double limitMs = std::clamp(timeout * 1000.0, 0.0, 1e12);
    answer->wait(std::chrono::milliseconds(qint64(limitMs)));
    stream.cancel();

    // Lock order is m_lock, then the waiter's mutex, as in openSessionLocked(). The stream's
    // handlers take only the latter, so the two cannot block each other.
    std::lock_guard lock(m_lock);
    std::lock_guard answerLock(answer->mutex);
    // The order of these checks matters. Refusals and errors also set `signalled`, so they come
    // before it; a finished or capped answer can also have `ended` set, so `ended` comes late.
    if (answer->refused) {
        m_lastFailure = answer->refusal.value_or(
            QStringLiteral("模型拒绝了这次请求（WorkBuddy 未登录或账号无权限）"));
        return std::nullopt;
    }
    if (answer->error) {
        m_lastFailure = QStringLiteral("ACP 返回错误");
        return std::nullopt;
    }
    if (answer->signalled) {
        const QString reply = answer->reply.trimmed();
        if (reply.isEmpty())
            return std::nullopt;
        return reply;
    }
    if (answer->overCap) {
        // As when a line is too long: the session and its server stay.
        m_lastFailure = QStringLiteral("ACP ") + CappedReply::overCapText(kAnswerCap) +
                        QStringLiteral("，模型没回完");
        return std::nullopt;
    }
    // Must precede the `ended` branch, which throws the session away.
    if (const std::optional<QString> readerFailure = stream.failure()) {
        // The reader gave up on this answer; the session and its server stay.
        m_lastFailure = QStringLiteral("ACP ") + *readerFailure + QStringLiteral("，模型没回完");
        return std::nullopt;
    }
    if (answer->ended) {
        m_lastFailure = QStringLiteral("ACP ") + kStreamLost + QStringLiteral("，模型没回完");
        // The session went with its stream: the next question opens a new one.
        if (m_sessionId == sessionId) {
            // Reached only if the session is still the one this prompt used: while m_lock was
            // free, another caller may have opened a newer one, which must survive.
            if (m_initStream)
                m_initStream->cancel();
            m_initStream.reset();
            m_sessionId.reset();
        }
        return std::nullopt;
    }
    // Neither flag was set, so time ran out; the session is kept. The seconds are truncated: 90.5
    // is shown as 90.
    m_lastFailure =
        QStringLiteral("模型 ") + QString::number(qint64(timeout)) + QStringLiteral(" 秒没回完");
    return std::nullopt;
}
