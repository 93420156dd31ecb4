#pragma once

#include <QtGlobal>

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Makes the network wait while a reply holds `bytes` that were not read yet, so
// that a peer sending faster than the reader takes it does not fill memory
// ahead of it.
namespace UnreadLimit {

// Call it right after the request is made, before the event loop runs. A
// request with a body must have been sent by post(): with any other, the limit
// may come too late.
void apply(QNetworkReply& reply, qint64 bytes);

// Sends `body`, which is not empty, so that the limit applied to the reply
// holds from the answer's first byte.
QNetworkReply* post(QNetworkAccessManager& manager, const QNetworkRequest& request,
                    const QByteArray& body);

} // namespace UnreadLimit
