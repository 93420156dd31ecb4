#pragma once

#include <QtGlobal>

class QNetworkReply;

// Makes the network wait while a reply holds `bytes` that were not read yet, so
// that a peer sending faster than the reader takes it does not fill memory
// ahead of it. Call it right after the request is made.
namespace UnreadLimit {

void apply(QNetworkReply& reply, qint64 bytes);

} // namespace UnreadLimit
