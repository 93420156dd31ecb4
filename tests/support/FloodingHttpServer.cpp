/*
 * Serves an unending chunked reply from a thread that the constructor starts once the memory file
 * and the listening socket are ready. serve() takes one connection at a time and hands it to
 * answer(), which reads the request head, sends the reply's start and then repeats the memory file
 * with sendfile. The waits go through waitFor(), so setting m_stopping ends them and lets the
 * destructor join the thread.
 */
#include "FloodingHttpServer.h"

#include "platform/FileDescriptor.h"

#include <QByteArray>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Bounds how long a waiting thread takes to notice the stop flag, and so how long the destructor
// waits for it.
constexpr int kWaitMs = 100;

// Waits, a short while at a time, until `fd` is ready for `events` or the
// server stops; false when it stops.
bool waitFor(int fd, short events, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd watched{fd, events, 0};
        // A timeout or an interrupted poll goes round again. A hang-up or socket error also counts
        // as ready, and the caller's next socket call then reports it.
        if (::poll(&watched, 1, kWaitMs) > 0)
            return true;
    }
    return false;
}

// Reads the request up to the end of its head; what follows it is left unread.
bool readHead(int connection, const std::atomic<bool>& stopping) {
    QByteArray head;
    char buffer[4096];
    // The size bound ends the loop for a head that never finishes; such a request is answered like
    // a complete one.
    while (!head.contains("\r\n\r\n") && head.size() < 64 * 1024) {
        if (!waitFor(connection, POLLIN, stopping))
            return false;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero means the client closed its side. EAGAIN and EINTR only mean nothing was read this
        // time, so the loop waits again.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got > 0)
            head.append(buffer, got);
    }
    return true;
}

// Frames data as one HTTP chunk, its size in hexadecimal: 26 bytes give "1a", a line break, the
// data and another line break.
QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

FloodingHttpServer::FloodingHttpServer(qint64 chunkBytes) {
    // A few chunks, sent again and again.
    const QByteArray one = chunk(QByteArray(chunkBytes, 'x'));
    m_chunks = ::memfd_create("flood", MFD_CLOEXEC);
    // The file holds eight whole chunks, so its end is a chunk boundary and sending can start over
    // at offset 0 without breaking the framing.
    for (int i = 0; m_chunks >= 0 && i < 8; ++i) {
        if (!FileDescriptor::writeAll(m_chunks, one.constData(), one.size()))
            return;
        m_chunksBytes += one.size();
    }

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || m_chunksBytes == 0 ||
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // The bind asked for port 0, so the chosen port is read back by getsockname. It is set only
    // after the earlier steps worked, which is what isListening() relies on, and before the thread
    // starts.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FloodingHttpServer::~FloodingHttpServer() {
    // The flag comes first so the thread can end, and the descriptors are closed after the join
    // because the thread uses them until then.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_chunks >= 0)
        ::close(m_chunks);
}

QString FloodingHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void FloodingHttpServer::serve() {
    // A client that goes makes the next send fail here rather than end the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask covers this thread alone. It is needed for sendfile, which has no counterpart to
    // the MSG_NOSIGNAL flag of send.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (waitFor(m_listener, POLLIN, m_stopping)) {
        const int connection =
            ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void FloodingHttpServer::answer(int connection) const {
    if (!readHead(connection, m_stopping))
        return;
    // A full send buffer lets each read of the client pull the next bytes in at once.
    const int sendBuffer = 4 << 20;
    ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // The JSON text stops inside the content string, so the bytes of each later chunk lengthen
    // that string.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                            chunk(R"({"choices":[{"message":{"role":"assistant","content":")");
    if (!waitFor(connection, POLLOUT, m_stopping) ||
        ::send(connection, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != head.size())
        return;
    qint64 sent = 0;
    off_t offset = 0;
    while (sent < kLimit && waitFor(connection, POLLOUT, m_stopping)) {
        // sendfile moves offset on by what it wrote, so a partial write resumes mid-chunk. With
        // 16-byte chunks one frame is 22 bytes and the file 176; at offset 176 sending returns to
        // 0.
        if (offset == m_chunksBytes)
            offset = 0;
        const ssize_t wrote =
            ::sendfile(connection, m_chunks, &offset, size_t(m_chunksBytes - offset));
        if (wrote < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // A call that would have blocked returns -1 and must add nothing. The total includes the
        // chunk framing.
        sent += std::max<ssize_t>(wrote, 0);
    }
}
