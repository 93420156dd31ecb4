/*
 * Builds the application's paths from the generic data location, asking for the folder on each
 * call, so one deleted meanwhile is made again.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace AppPaths {

QString appFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Orvane");
    QDir().mkpath(folder);
    return folder;
}

QString appFile(const QString& name) {
    return appFolder() + QLatin1Char('/') + name;
}

} // namespace AppPaths
