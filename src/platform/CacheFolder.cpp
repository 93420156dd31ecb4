/*
 * Takes the generic cache location from Qt, passes an empty answer on and replaces a relative one
 * with .cache in the home folder.
 */
#include "platform/CacheFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace CacheFolder {

QString path() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return folder;
    if (QDir::isRelativePath(folder))
        return QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(folder);
}

} // namespace CacheFolder
