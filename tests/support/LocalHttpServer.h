#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <functional>

class QObject;
class QTcpServer;

// A small HTTP/1.1 responder on 127.0.0.1 at a port it picks, for tests that need
// a real peer. It runs on its own thread, so blocking client code in the test
// thread can talk to it. Every request is recorded; each is answered by the next
// queued response, or else by the responder (200 with no body by default). Every
// answer closes its connection, and one without end stops when the client goes. Request bodies need
// a Content-Length.
class LocalHttpServer final {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        Headers headers;   // in arrival order, names as sent
        QByteArray body;

        // The first header of that name (any case); empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    enum class Behaviour {
        respond, // send the response
        silent,  // read the request and never answer; the connection stays open
        close,   // close the connection without an answer
        reset,   // drop the connection with a TCP reset
    };

    struct Response {
        int status = 200;
        Headers headers;
        QByteArray body;
        int delayMs = 0; // before the behaviour takes effect
        Behaviour behaviour = Behaviour::respond;
        // A body without end: after `body`, `stream` again and again, as fast as
        // the client reads or one piece every `streamEveryMs`, until the client
        // closes or `streamLimit` bytes have gone. Sent without a length.
        QByteArray stream;
        int streamEveryMs = 0;
        qint64 streamLimit = qint64(4) << 30;

        static Response of(int status, const QByteArray& body = {}, const Headers& headers = {});
        static Response with(Behaviour behaviour);
        static Response endless(int status, const QByteArray& body, const QByteArray& stream,
                                const Headers& headers = {});
    };

    // Called on the server thread for each request that no queued response answers.
    using Responder = std::function<Response(const Request&)>;

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void enqueue(const Response& response);
    void setResponder(Responder responder);
    void setResponse(const Response& response);

    QList<Request> requests() const;
    qsizetype requestCount() const;
    // Waits until `count` requests have arrived; false when the time ran out first.
    bool waitForRequests(qsizetype count, int timeoutMs = 10'000) const;

private:
    void onConnection();
    Response nextResponse(const Request& request);

    QThread m_thread;
    QObject* m_context = nullptr; // lives on m_thread
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<Request> m_requests;
    QList<Response> m_queue;
    Responder m_responder;
};
