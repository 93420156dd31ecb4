#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Volumes {

bool isMountedFolder(const QString& path) {
    if (!QFileInfo(path).isDir())
        return false;
#ifdef Q_OS_MACOS
    return true;
#else
    struct stat folder {};
    struct stat home {};
    if (::stat(QFile::encodeName(path).constData(), &folder) != 0)
        return false;
    if (::stat(QFile::encodeName(QDir::homePath()).constData(), &home) != 0)
        return true;
    return folder.st_dev != home.st_dev;
#endif
}

} // namespace Volumes
