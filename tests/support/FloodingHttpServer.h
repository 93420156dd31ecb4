#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <thread>

// A peer on 127.0.0.1, at a port it picks, that answers every request with 200
// and a chat reply whose content never ends, in chunks of `chunkBytes` the way
// a server streams a body without a length. It sends from its own thread as
// fast as loopback takes it: the chunks leave a memory file by sendfile, so the
// sender copies nothing and stays ahead of any reader, whose socket then never
// runs dry. An answer ends when the client goes, or after kLimit bytes.
class FloodingHttpServer final {
public:
    static constexpr qint64 kLimit = qint64(8) << 30;

    explicit FloodingHttpServer(qint64 chunkBytes);
    ~FloodingHttpServer();
    FloodingHttpServer(const FloodingHttpServer&) = delete;
    FloodingHttpServer& operator=(const FloodingHttpServer&) = delete;

    bool isListening() const { return m_port != 0; }
    // http://127.0.0.1:<port> followed by `path`.
    QString url(const QString& path) const;

private:
    void serve();
    void answer(int connection) const;

    int m_listener = -1;
    int m_chunks = -1;
    qint64 m_chunksBytes = 0;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
