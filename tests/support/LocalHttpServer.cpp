/*
 * Answers HTTP requests on a thread of its own, where the listening server and its sockets live.
 * onConnection() gathers each connection's bytes until takeRequest() finds a whole request;
 * nextResponse() then records it and picks the answer, and act() carries that out, with pour()
 * feeding streamed bodies. The request list, the queue and the responder are shared with the
 * test's thread under m_mutex, and m_arrived wakes those waiting for requests.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

#include <sys/socket.h>

namespace {

struct Reason {
    int status;
    const char* phrase;
};

constexpr Reason kReasons[] = {
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

QByteArray reasonPhrase(int status) {
    for (const Reason& reason : kReasons) {
        if (reason.status == status)
            return reason.phrase;
    }
    // A status outside the table still gets a valid status line, such as "HTTP/1.1 418 Status".
    return "Status";
}

// Informational, 204 and 304 answers carry no body in HTTP, so encode() leaves out a body set for
// them and adds no length.
bool hasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

QByteArray encode(const LocalHttpServer::Response& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    // A Content-Length among the response's own headers is sent as it stands, even if it differs
    // from the body's size. A stream gets none added, so the client reads until the connection
    // closes.
    if (!hasLength && hasBody(response.status) && response.stream.isEmpty())
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (hasBody(response.status))
        out += response.body;
    return out;
}

// Parses one complete request from the front of `buffer`; nothing while it is incomplete.
std::optional<LocalHttpServer::Request> takeRequest(QByteArray& buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // An incomplete request leaves the buffer untouched, so the caller can append more bytes and
    // parse again from the start.
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    LocalHttpServer::Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The split was on the line feed alone; trimming takes off the carriage return left at the
        // end.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // With the blank line found at 40 and a Content-Length of 10, the body starts at 44 and the
    // request is complete at 54 bytes. Without that header the length is 0 and the body empty.
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return request;
}

// Sends the response's stream after what was written, until the client goes or
// the limit is reached; the socket and its timer go when it disconnects.
void pour(QTcpSocket* socket, const LocalHttpServer::Response& response) {
    // Shared because the lambda is copied into signal connections that outlive this call, and the
    // copies must add to one count.
    auto sent = std::make_shared<qint64>(0);
    const QByteArray piece = response.stream;
    const qint64 limit = response.streamLimit;
    const auto send = [socket, sent, piece, limit](bool oneOnly) {
        // Only a little is kept waiting in the socket: the client sets the pace.
        while (socket->state() == QAbstractSocket::ConnectedState && *sent < limit &&
               socket->bytesToWrite() < 4 * piece.size()) {
            socket->write(piece);
            *sent += piece.size();
            if (oneOnly)
                break;
        }
        // disconnectFromHost() lets the bytes still waiting go out before it closes, so the last
        // pieces are not cut off.
        if (*sent >= limit && socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost();
    };
    if (response.streamEveryMs > 0) {
        // As a child of the socket, the timer is destroyed with it and cannot fire on a deleted
        // socket.
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [send] { send(true); });
        timer->start(response.streamEveryMs);
    } else {
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [send] { send(false); });
        // Fills the socket's queue right away; from then on each bytesWritten signal tops it up to
        // about four pieces.
        send(false);
    }
}

void act(QTcpSocket* socket, const LocalHttpServer::Response& response) {
    using Behaviour = LocalHttpServer::Behaviour;
    switch (response.behaviour) {
    case Behaviour::respond:
        socket->write(encode(response));
        // A stream keeps the connection open for pour() to close. Otherwise the socket closes once
        // the encoded answer has been written out.
        if (!response.stream.isEmpty() && hasBody(response.status))
            pour(socket, response);
        else
            socket->disconnectFromHost();
        break;
    case Behaviour::silent:
        break;
    case Behaviour::close:
        socket->disconnectFromHost();
        break;
    case Behaviour::reset: {
        // A zero linger time turns the close into a reset.
        const struct linger immediate { 1, 0 };
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                     sizeof immediate);
        // The linger option has to be set before this call, since abort() closes the descriptor it
        // applies to.
        socket->abort();
        break;
    }
    }
}

} // namespace

QByteArray LocalHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns an empty array
// for both.
bool LocalHttpServer::Request::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

LocalHttpServer::Response LocalHttpServer::Response::of(int status, const QByteArray& body,
                                                        const Headers& headers) {
    Response response;
    response.status = status;
    response.body = body;
    response.headers = headers;
    return response;
}

LocalHttpServer::Response LocalHttpServer::Response::with(Behaviour behaviour) {
    Response response;
    response.behaviour = behaviour;
    return response;
}

LocalHttpServer::Response LocalHttpServer::Response::endless(int status, const QByteArray& body,
                                                             const QByteArray& stream,
                                                             const Headers& headers) {
    // Pace and limit keep their defaults here; a caller can change streamEveryMs and streamLimit
    // on the returned value.
    Response response = of(status, body, headers);
    response.stream = stream;
    return response;
}

LocalHttpServer::LocalHttpServer() : m_context(new QObject) {
    m_context->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("LocalHttpServer"));
    m_thread.start();
    // The server is created on m_thread because Qt sockets must be used on the thread they belong
    // to. The blocking call returns only after m_port is settled, so url() and port() read it
    // without a lock.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_server = new QTcpServer(m_context);
            QObject::connect(m_server, &QTcpServer::newConnection, m_context,
                             [this] { onConnection(); });
            // Port 0 lets the system choose a free one. If listening fails, m_port stays 0 and
            // isListening() is false.
            if (m_server->listen(QHostAddress::LocalHost, 0))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer() {
    // Sockets and server go on their own thread, which then ends.
    QMetaObject::invokeMethod(
        m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Deleted only after the thread has ended, when no event can still be running on the object.
    delete m_context;
}

QUrl LocalHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

// Queued responses are used up one per request, in order, and go ahead of the responder.
void LocalHttpServer::enqueue(const Response& response) {
    QMutexLocker lock(&m_mutex);
    m_queue.append(response);
}

void LocalHttpServer::setResponder(Responder responder) {
    QMutexLocker lock(&m_mutex);
    m_responder = std::move(responder);
}

// Replaces the responder, so the same response serves each request that finds the queue empty, not
// just the next one.
void LocalHttpServer::setResponse(const Response& response) {
    setResponder([response](const Request&) { return response; });
}

// Hands out a copy taken under the lock, so a test can walk it while the server thread records
// more.
QList<LocalHttpServer::Request> LocalHttpServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

qsizetype LocalHttpServer::requestCount() const {
    QMutexLocker lock(&m_mutex);
    return m_requests.size();
}

bool LocalHttpServer::waitForRequests(qsizetype count, int timeoutMs) const {
    // One deadline covers the whole wait: a wake-up by an earlier request does not start the time
    // again.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (m_requests.size() < count) {
        // The mutex is held again after a timeout, so the count is checked once more in case a
        // request came in just then.
        if (!m_arrived.wait(&m_mutex, deadline))
            return m_requests.size() >= count;
    }
    return true;
}

void LocalHttpServer::onConnection() {
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Both values belong to this connection and live as long as the lambda that holds them,
        // since a request may arrive over several reads.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            // A connection gets one answer. The flag is set before any delay starts, so bytes that
            // arrive during the delay cannot bring a second.
            if (*answered)
                return;
            const std::optional<Request> request = takeRequest(*buffer);
            if (!request)
                return;
            *answered = true;
            const Response response = nextResponse(*request);
            // The socket is the timer's context object: if the client leaves and the socket is
            // deleted during the delay, the answer is dropped.
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, socket,
                                   [socket, response] { act(socket, response); });
            else
                act(socket, response);
        });
    }
}

LocalHttpServer::Response LocalHttpServer::nextResponse(const Request& request) {
    Responder responder;
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        // Waiters are woken before the answer is sent, so waitForRequests() can return while the
        // client is still waiting for its reply.
        m_arrived.wakeAll();
        if (!m_queue.isEmpty())
            return m_queue.takeFirst();
        // Copied here and called after the lock is released, so a responder may itself call
        // requests() or enqueue() without a deadlock, and a slow one does not block the test's
        // thread.
        responder = m_responder;
    }
    return responder ? responder(request) : Response{};
}
