#include "platform/UnreadLimit.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace UnreadLimit {

void apply(QNetworkReply& reply, qint64 bytes) {
    // Qt's HTTP thread honours a limit set as the request is made. For a request
    // with a body (Qt 6.4) it ignores one set at once, and mostly honours one
    // set when the answer begins: with its headers, or its first bytes.
    if (reply.operation() == QNetworkAccessManager::GetOperation) {
        reply.setReadBufferSize(bytes);
        return;
    }
    const auto set = [&reply, bytes] {
        if (reply.readBufferSize() != bytes)
            reply.setReadBufferSize(bytes);
    };
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, set);
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply, set);
}

} // namespace UnreadLimit
