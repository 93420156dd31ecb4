#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

class QNetworkReply;

// The body of a network reply, read as it arrives and up to a cap that the
// caller sets far above any real answer. Past the cap the reply is aborted,
// which closes the connection: a peer that sends without end can take neither
// the memory nor the wait. Lives on the reply's thread and goes before it; a
// request with a body is sent by UnreadLimit::post.
class CappedReply final : public QObject {
public:
    static constexpr qint64 kMiB = qint64(1) << 20;

    CappedReply(QNetworkReply& reply, qint64 cap);
    Q_DISABLE_COPY_MOVE(CappedReply)

    // What was read, including what the reply still buffers; empty once the
    // cap was passed.
    QByteArray body();
    bool overCap() const { return m_overCap; }
    // overCapText(cap) once the cap was passed.
    std::optional<QString> failure() const;

    // "回复超过 16 MiB，已停止读取", for any capped read.
    static QString overCapText(qint64 cap);

private:
    void take();

    QNetworkReply& m_reply;
    const qint64 m_cap;
    QByteArray m_body;
    bool m_overCap = false;
};
