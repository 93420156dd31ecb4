#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File names as the file system holds them (bytes) and as the application
// handles them (text). Bytes that are not UTF-8 have no text: they come back
// from the nearest one as other bytes, so a call made with it reaches another
// entry, or none.
namespace NativeNames {

// The text of `bytes`, with U+FFFD for what is not UTF-8. A byte-order mark at
// the start is kept as a character: it is part of the name.
QString text(const QByteArray& bytes);

// Whether text(bytes) turns back into `bytes`.
bool survivesText(const QByteArray& bytes);

struct Entry {
    QString name; // when it is not exact, the nearest text, to be shown only
    bool exact = true;
};

// The direct entries of `folder`, hidden ones included, in the order the file
// system lists them; a folder that cannot be listed has none.
QList<Entry> list(const QString& folder);

} // namespace NativeNames
