#pragma once

#include <QNetworkReply>
#include <QString>

// A Chinese description of a transport failure, for texts shown to the user:
// Qt's own error strings are English and carry internal details.
namespace NetworkErrorText {

QString describe(QNetworkReply::NetworkError error);

} // namespace NetworkErrorText
