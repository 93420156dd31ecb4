#pragma once

#include <QByteArray>
#include <QtGlobal>

// Files and folders made and looked at by the bytes of their paths, for names
// that no text can hold (bytes that are not UTF-8).
namespace NativeFiles {

// Makes the folder at `path` (its parent must exist).
bool makeDir(const QByteArray& path);

// Makes a file of `size` bytes at `path` (sparse: its apparent size is `size`).
bool writeFile(const QByteArray& path, qint64 size);

// Removes `path` and everything below it, whatever the names; links are
// removed, never followed, and another file system mounted below is left alone.
bool removeTree(const QByteArray& path);

// Whether something, a dangling link included, is at `path`.
bool exists(const QByteArray& path);

} // namespace NativeFiles
