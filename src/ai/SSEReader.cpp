/*
 * Turns the bytes of one streamed HTTP answer into payload callbacks. The reader itself holds just
 * a shared core, and the tasks and network handlers it sets up hold the same core, so they stay
 * valid after the reader is destroyed. Bytes pass through receive(), which cuts them into lines,
 * and the end passes through complete(). One flag, set by the end, by cancel() or by an overlong
 * line, makes whatever arrives later be ignored.
 */
#include "ai/SSEReader.h"

#include "platform/EventThread.h"
#include "platform/UnreadLimit.h"
#include "platform/TextUnits.h"
#include "platform/Utf8.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <mutex>

struct SSEReader::Core {
    FrameHandler onFrame;
    EndHandler onEnd;

    // Guards buffer, finished and failure, which callers may ask for from other threads. The
    // handlers are not guarded, so they must be set before start().
    std::mutex mutex;
    QByteArray buffer;
    bool finished = false;
    std::optional<QString> failure;

    // Only touched on the event thread.
    QObject* pump = nullptr;
    QNetworkReply* reply = nullptr;

    // False when the stream ended here: a line went over the limit.
    bool receive(const QByteArray& bytes);
    void complete();
    // On the event thread: stops the request and lets its objects go.
    void dropConnection();
};

bool SSEReader::Core::receive(const QByteArray& bytes) {
    QList<QString> lines;
    bool overLimit = false;
    {
        std::lock_guard lock(mutex);
        if (finished)
            return true;
        // What the buffer held has no line feed: only the new bytes are searched.
        qsizetype at = buffer.size();
        // With "data: a" held and "b\ndata" arriving, the search starts at 7, finds the line feed
        // at 8, yields "data: ab" and leaves the 4 bytes "data" for the next chunk.
        buffer.append(bytes);
        qsizetype from = 0;
        for (qsizetype end; (end = buffer.indexOf('\n', at)) >= 0; from = at = end + 1) {
            if (end - from > kLineLimit) {
                overLimit = true;
                break;
            }
            // A line that does not decode is dropped and the stream goes on.
            if (std::optional<QString> line = Utf8::decodeStrict(buffer.sliced(from, end - from)))
                lines.append(*line);
        }
        // The unfinished rest counts too, otherwise a line that never ends would grow the buffer
        // without being checked.
        overLimit = overLimit || buffer.size() - from > kLineLimit;
        if (overLimit) {
            buffer.clear();
            finished = true;
            failure = QStringLiteral("事件流中有一行超过 %1 MiB，已停止读取").arg(kLineLimit >> 20);
        } else {
            buffer.remove(0, from);
        }
    }
    // The lock is released by now, so a handler may call cancel() or isFinished() without
    // deadlock. Lines completed ahead of an overlong one are still delivered, before onEnd.
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("data:")))
            continue;
        const QStringView payload = TextUnits::trimmedBlanks(QStringView(trimmed).sliced(5));
        if (payload == QLatin1String("[DONE]"))
            continue;
        onFrame(payload.toUtf8());
    }
    if (overLimit && onEnd)
        onEnd();
    return !overLimit;
}

void SSEReader::Core::complete() {
    {
        // Testing and setting under one lock lets onEnd run at most once, and not at all when
        // cancel() came first.
        std::lock_guard lock(mutex);
        if (finished)
            return;
        finished = true;
    }
    if (onEnd)
        onEnd();
}

void SSEReader::Core::dropConnection() {
    if (!pump)
        return;
    // abort() emits finished at once; still connected, that handler would run complete() and clear
    // pump and reply in the middle of this function.
    QObject::disconnect(reply, nullptr, pump, nullptr);
    reply->abort();
    // It may be the reply's own signal that got here.
    pump->deleteLater();
    pump = nullptr;
    reply = nullptr;
}

SSEReader::SSEReader(FrameHandler onFrame) : m_core(std::make_shared<Core>()) {
    m_core->onFrame = std::move(onFrame);
}

SSEReader::~SSEReader() {
    cancel();
}

void SSEReader::setOnEnd(EndHandler onEnd) {
    m_core->onEnd = std::move(onEnd);
}

void SSEReader::start(const Request& request) {
    EventThread::agent().post([core = m_core, request] {
        {
            std::lock_guard lock(core->mutex);
            // cancel() may have come before this task ran; no request is made then.
            if (core->finished)
                return;
        }
        auto* pump = new QObject;
        auto* network = new QNetworkAccessManager(pump);
        // The agent listens on loopback; no proxy may stand in between.
        network->setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = UnreadLimit::post(*network, request.request, request.body);
        core->pump = pump;
        core->reply = reply;
        // A server may send faster than the frames are read.
        UnreadLimit::apply(*reply, kLineLimit);
        QObject::connect(reply, &QNetworkReply::readyRead, pump, [core, reply] {
            if (!core->receive(reply->readAll()))
                core->dropConnection();
        });
        QObject::connect(reply, &QNetworkReply::finished, pump, [core, reply, pump] {
            // Unread bytes go first, since receive() ignores everything once complete() has set
            // the flag.
            core->receive(reply->readAll());
            core->complete();
            core->pump = nullptr;
            core->reply = nullptr;
            pump->deleteLater();
        });
        // Qt's own transfer time-out starts again whenever bytes move, so a steady stream would
        // never reach it. The abort here ends the stream through the finished handler, and the
        // timer dies with pump.
        if (const int limit = request.request.transferTimeout(); limit > 0)
            QTimer::singleShot(limit, pump, [reply] { reply->abort(); });
    });
}

void SSEReader::cancel() {
    {
        std::lock_guard lock(m_core->mutex);
        m_core->finished = true;
    }
    // pump and reply belong to the event thread, so the request is stopped there and cancel()
    // returns without waiting.
    EventThread::agent().post([core = m_core] { core->dropConnection(); });
}

bool SSEReader::isFinished() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->finished;
}

std::optional<QString> SSEReader::failure() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->failure;
}

qsizetype SSEReader::pendingSize() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->buffer.size();
}

void SSEReader::receive(const QByteArray& bytes) {
    m_core->receive(bytes);
}

void SSEReader::complete() {
    m_core->complete();
}
