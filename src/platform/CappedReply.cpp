#include "platform/CappedReply.h"

#include "platform/UnreadLimit.h"

#include <QNetworkReply>

#include <algorithm>

CappedReply::CappedReply(QNetworkReply& reply, qint64 cap) : m_reply(reply), m_cap(cap) {
    UnreadLimit::apply(reply, kMiB);
    connect(&reply, &QNetworkReply::readyRead, this, [this] { take(); });
}

QByteArray CappedReply::body() {
    take();
    return m_body;
}

std::optional<QString> CappedReply::failure() const {
    if (!m_overCap)
        return std::nullopt;
    return overCapText(m_cap);
}

QString CappedReply::overCapText(qint64 cap) {
    return QStringLiteral("回复超过 %1 MiB，已停止读取").arg(cap / kMiB);
}

void CappedReply::take() {
    // An aborted reply is closed and holds nothing more.
    if (m_overCap || !m_reply.isOpen())
        return;
    // One byte past the cap is enough to know; no more is asked for than is
    // there, since Qt sets aside room for all that is asked.
    m_body += m_reply.read(std::min(m_cap + 1 - m_body.size(), m_reply.bytesAvailable()));
    if (m_body.size() <= m_cap)
        return;
    m_overCap = true;
    m_body = QByteArray();
    // Emits finished at once; whoever waits for it then sees overCap().
    m_reply.abort();
}
