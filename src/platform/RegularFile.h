#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// Files the application opens by name, opened only when what stands there is
// a regular file, or a link to one: opening a FIFO waits for its other end, for
// ever when there is none, and a device may act on being opened.
namespace RegularFile {

// Whether something other than a regular file stands at `path`, a link
// followed: a FIFO, a device, a socket, a folder. A missing file is not.
bool isSomethingElse(const QString& path);

// open(2) of `path` with `flags`, when it is a regular file or, with O_CREAT,
// when nothing stands there (created with `mode`). -1 otherwise. With
// O_NOFOLLOW a link at the name counts as something else.
int open(const QString& path, int flags, mode_t mode = 0600);

// The file's bytes, at most `limit` of them from its start when `limit` is not
// negative; `flags` as for open. Nothing when it is missing, something else, or
// unreadable.
std::optional<QByteArray> read(const QString& path, int flags = 0, qint64 limit = -1);

} // namespace RegularFile
