/*
 * Checks a file's type twice around each open: by name beforehand, so a device already there is
 * never opened, and on the descriptor afterwards. read() goes through open() and so gets both
 * checks.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

bool isSomethingElse(const QString& path, bool followLinks) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    const int looked =
        followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    // A failed look, as for a missing file, gives false, so open() goes on and O_CREAT can still
    // create it.
    return looked == 0 && !S_ISREG(info.st_mode);
}

} // namespace

bool isSomethingElse(const QString& path) {
    return isSomethingElse(path, true);
}

int open(const QString& path, int flags, mode_t mode) {
    if (isSomethingElse(path, (flags & O_NOFOLLOW) == 0))
        return -1;
    // Without waiting, should a FIFO have been put there since it was looked at.
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat opened {};
    // Asks the descriptor, since the name may lead elsewhere by now.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> read(const QString& path, int flags, qint64 limit) {
    const int fd = open(path, O_RDONLY | flags);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // Once this succeeds, `file` owns the descriptor and closes it on every return below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // A limit of 0 gives empty bytes, not nullopt.
    QByteArray bytes = limit < 0 ? file.readAll() : file.read(limit);
    // An error midway drops the bytes already read, so a partial result is never taken for the
    // whole.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace RegularFile
