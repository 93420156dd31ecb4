#pragma once

#include <QByteArray>
#include <QString>

// Writing a whole file by replacing it: the bytes go into a new file beside
// `path`, which is then renamed to `path`. Whatever stood there (a file, or a
// symbolic link planted in a shared folder) is replaced, never written through,
// and a reader sees the old content or the new, nothing in between.
namespace ReplaceFile {

// False when the file could not be written or renamed; `path` is then untouched.
bool write(const QString& path, const QByteArray& bytes);

} // namespace ReplaceFile
