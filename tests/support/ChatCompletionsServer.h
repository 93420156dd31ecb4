#pragma once

#include "LocalHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <optional>

// A stand-in OpenAI-compatible chat-completions endpoint on 127.0.0.1 at a port
// it picks. Each request, on any path, is answered as the current mode says, and
// the last one is kept for assertions.
class ChatCompletionsServer final {
public:
    enum class Mode {
        reply,              // a completion whose content is replyText()
        verdict,            // content: a bare verdict object (keep, confidence 0.9)
        proseAroundVerdict, // content: prose, the verdict object, more prose
        noBrace,            // content: prose without any brace
        reversedBraces,     // content: a "}" before the first "{"
        wrongField,         // content: a verdict whose decision is not a known one
        unauthorized,       // 401 with a JSON error body of 300 characters
        serverError,        // 500 with a short text body
        notJson,            // 200 with a plain-text body
        emptyChoices,       // 200 with {"choices":[]}
        notUtf8,            // 200 with bytes that are not UTF-8
        emptyBody,          // 200 with no body at all
        reset,              // the connection is reset without an answer
        slow,               // a completion of replyText(), after delayMs()
        endless,            // 200 with a completion whose content never ends
        silent,             // the request is read and never answered
    };

    ChatCompletionsServer();
    ~ChatCompletionsServer();
    ChatCompletionsServer(const ChatCompletionsServer&) = delete;
    ChatCompletionsServer& operator=(const ChatCompletionsServer&) = delete;

    bool isListening() const { return m_http.isListening(); }
    // http://127.0.0.1:<port> followed by `path`, as a base URL would be typed.
    QString baseURL(const QString& path = QStringLiteral("/v1")) const;

    void setMode(Mode mode);
    void setReplyText(const QString& text);
    QString replyText() const;
    void setDelayMs(int delayMs);
    int delayMs() const;
    // Answers the next request with `response` whatever the mode.
    void enqueue(const LocalHttpServer::Response& response);

    // The content the model "says" in the modes that answer with a completion.
    static QString contentFor(Mode mode, const QString& replyText);
    // The body of the unauthorized mode.
    static QByteArray unauthorizedBody();
    // A chat-completions body whose one choice says `content`.
    static QByteArray completion(const QString& content);

    qsizetype requestCount() const { return m_http.requestCount(); }
    bool waitForRequests(qsizetype count, int timeoutMs = 10'000) const {
        return m_http.waitForRequests(count, timeoutMs);
    }
    std::optional<LocalHttpServer::Request> lastRequest() const;
    // The last request's body as a JSON object (empty when it was not one).
    QJsonObject lastBody() const;
    // The "content" of the last request's only message.
    QString lastPrompt() const;

private:
    LocalHttpServer::Response respond(const LocalHttpServer::Request& request) const;

    mutable QMutex m_mutex;
    Mode m_mode = Mode::reply;
    QString m_replyText = QStringLiteral("正常");
    int m_delayMs = 0;
    // Last, so it stops (and no longer calls respond) before the fields above go.
    LocalHttpServer m_http;
};
