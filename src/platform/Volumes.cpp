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
    if (::stat(QFile::encodeName(path).constData(), &folder) != 0)
        return false;
    // With the home folder on a partition of its own, a mount point whose disk
    // is gone lies on the root file system instead.
    for (const QString& other : {QDir::homePath(), QDir::rootPath()}) {
        struct stat info {};
        if (::stat(QFile::encodeName(other).constData(), &info) == 0 &&
            info.st_dev == folder.st_dev)
            return false;
    }
    return true;
#endif
}

} // namespace Volumes
