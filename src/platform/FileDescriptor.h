#pragma once

#include <QtGlobal>

// Plain file descriptors, for files opened with flags Qt has no word for
// (O_EXCL with O_NOFOLLOW, say).
namespace FileDescriptor {

// Writes all `size` bytes at `data` to `fd`, going on after a short write or a
// signal; false when a write fails.
bool writeAll(int fd, const char* data, qsizetype size);

} // namespace FileDescriptor
