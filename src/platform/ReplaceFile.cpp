#include "platform/ReplaceFile.h"

#include "platform/FileDescriptor.h"
#include "platform/FileErrorText.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace ReplaceFile {

namespace {

constexpr int kLinkDepth = 40;

// Where a chain of links at `path` ends; `path` itself when it is no link.
QString linkEnd(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < kLinkDepth && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

Result failed(const QString& path, QFileDevice::FileError step) {
    using E = QFileDevice::FileError;
    const int error = errno;
    if (error == EACCES || error == EPERM)
        step = E::PermissionsError;
    else if (error == ENOSPC || error == EDQUOT)
        step = E::ResourceError;
    return {false, FileErrorText::describe(path, step)};
}

} // namespace

Result write(const QString& path, const QByteArray& bytes, Links links) {
    using E = QFileDevice::FileError;
    const QString target =
        links == Links::followed ? linkEnd(path) : QFileInfo(path).absoluteFilePath();
    if (links == Links::followed && RegularFile::isSomethingElse(target))
        return {false, FileErrorText::describe(target, E::OpenError)};

    const QFileInfo info(target);
    // A new name made with O_EXCL, so nothing planted there can be opened instead.
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                             info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(target, E::OpenError);
    // Qt's own writers can put an empty file in place after a failed write (a
    // full disk): every step is checked here before the rename.
    const bool written =
        FileDescriptor::writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        if (!written)
            errno = writeError;
        const Result result = failed(target, E::WriteError);
        ::unlink(temporary.constData());
        return result;
    }
    // rename(2) replaces whatever stands at the name; QFile::rename would refuse.
    if (std::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const Result result = failed(target, E::RenameError);
        ::unlink(temporary.constData());
        return result;
    }
    return {true, {}};
}

} // namespace ReplaceFile
