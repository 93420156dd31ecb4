#include "platform/UnreadLimit.h"

#include <QByteArray>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <cstring>

namespace {

// Qt's HTTP thread takes a limit only once the request has started there, and
// for a request with a body that is after the reply is handed over; once the
// answer streams in faster than it is parsed, that thread no longer looks for
// the limit at all. The body, though, reaches that thread only through reads
// on the reply's thread, and no answer is read before the last of it is sent.
// So each read passes the reply's limit on, ahead of the bytes it gives.
// Not a QBuffer: Qt takes a QBuffer's bytes without reading it.
class LimitingBody final : public QIODevice {
public:
    explicit LimitingBody(const QByteArray& bytes) : m_bytes(bytes) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (auto* reply = qobject_cast<QNetworkReply*>(parent());
            reply && reply->readBufferSize() > 0)
            reply->setReadBufferSize(reply->readBufferSize());
        const qint64 count = std::clamp<qint64>(m_bytes.size() - pos(), 0, maxSize);
        std::memcpy(data, m_bytes.constData() + pos(), size_t(count));
        return count;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
};

} // namespace

namespace UnreadLimit {

void apply(QNetworkReply& reply, qint64 bytes) {
    reply.setReadBufferSize(bytes);
}

QNetworkReply* post(QNetworkAccessManager& manager, const QNetworkRequest& request,
                    const QByteArray& body) {
    auto* device = new LimitingBody(body);
    QNetworkReply* reply = manager.post(request, device);
    // Qt reads it only once the event loop runs, by then as the reply's child.
    device->setParent(reply);
    return reply;
}

} // namespace UnreadLimit
