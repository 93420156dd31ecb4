#pragma once

#include "platform/ReplaceFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A file the application reads and later writes over whole. When it could not
// read what stands there, the list it writes holds none of it; so before that
// write the file is kept beside itself under a name of its own, and the copy is
// told through KeptCopies.
namespace StoredFile {

// Whether a file stands at `path` that cannot be read, or whose bytes `reads`
// (the application's own reading of them) rejects. A missing file is not one.
bool couldNotRead(const QString& path, const std::function<bool(const QByteArray&)>& reads);

// Runs `write`, which writes over the file at `path` by renaming a new file onto
// it (ReplaceFile) and tells whether it did. When `couldNotRead` and something
// still stands at `path`, the file is kept first (keepBeside): if that fails,
// `write` is not run and the result is a failure, as for a failed write. A
// failed write leaves the file where it was, so its copy is dropped again; only
// a copy whose file was written over is told. Something other than a regular
// file at `path` is neither kept nor written over.
ReplaceFile::Result replace(const QString& path, bool couldNotRead,
                            const std::function<ReplaceFile::Result()>& write);

// Keeps the regular file at `path` (the one a link there leads to) in the same
// folder as "<name>.unreadable-<local time>", with "-2", "-3", ... when that
// name is taken: nothing already there is written over or followed. The copy is
// readable by the owner alone, as the file may hold a key. Nothing when no copy
// could be made.
std::optional<QString> keepBeside(const QString& path);

} // namespace StoredFile
