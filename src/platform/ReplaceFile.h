#pragma once

#include <QByteArray>
#include <QString>

// Writing a whole file by replacing it: the bytes go into a new file beside it,
// each write and the sync to the disk are checked, and only then is the new
// file renamed onto the name. A reader sees the old content or the new, nothing
// in between, and a failed write leaves the old file as it was.
namespace ReplaceFile {

struct Result {
    bool ok = false;
    QString error; // why not, in Chinese, when not ok
    explicit operator bool() const { return ok; }
};

enum class Links {
    // A link at the name is replaced, never written through: for a folder
    // others may write to, where a link can be planted.
    replaced,
    // The file a link at the name leads to is replaced, as the user keeps it
    // elsewhere; only a regular file or nothing is, never a FIFO or a device.
    followed,
};

// The new file is readable by its owner alone.
Result write(const QString& path, const QByteArray& bytes, Links links);

} // namespace ReplaceFile
