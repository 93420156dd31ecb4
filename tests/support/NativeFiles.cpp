/*
 * Wraps the POSIX file calls, so that path bytes reach the kernel without passing through QString.
 */
#include "NativeFiles.h"

#include <cstdio>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NativeFiles {

bool makeDir(const QByteArray& path) {
    return ::mkdir(path.constData(), 0700) == 0;
}

bool writeFile(const QByteArray& path, qint64 size) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Only the length is set and no data is written, so even a huge size costs next to no disk
    // space.
    const bool sized = ::ftruncate(fd, off_t(size)) == 0;
    return ::close(fd) == 0 && sized;
}

bool removeTree(const QByteArray& path) {
    const auto removeOne = [](const char* entry, const struct stat*, int, struct FTW*) {
        return ::remove(entry);
    };
    // FTW_DEPTH visits a folder after its contents, as remove() fails on a folder that is not
    // empty.
    return ::nftw(path.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

bool exists(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace NativeFiles
