#include "platform/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace ReplaceFile {

bool write(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    // A new name made with O_EXCL, so nothing planted there can be opened instead.
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    // rename(2) replaces the name itself; QFile::rename would refuse an existing
    // target, and QSaveFile writes through a link to its target.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

} // namespace ReplaceFile
