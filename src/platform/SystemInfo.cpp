#include "platform/SystemInfo.h"

#include <QFile>
#include <QSysInfo>

namespace SystemInfo {

QString hardwareModel() {
    // Linux keeps the DMI product name here; other systems leave it absent.
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QString model = QString::fromUtf8(file.readAll()).trimmed();
    return model.isEmpty() ? QStringLiteral("?") : model;
}

QString appVersion() {
    return QStringLiteral(ORVANE_VERSION);
}

QString buildNumber() {
    return QStringLiteral(ORVANE_BUILD_NUMBER);
}

QString osVersion() {
    // The pretty product name is "Debian GNU/Linux 12 (bookworm)" on Linux.
    return QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
}

} // namespace SystemInfo
