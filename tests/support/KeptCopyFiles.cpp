/*
 * Looks up a file's kept copies in its folder afresh on each call. contents() and removeAll() both
 * go through paths(), so they act on the same set of names.
 */
#include "KeptCopyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace KeptCopyFiles {

QStringList paths(const QString& file) {
    const QFileInfo info(file);
    const QDir folder = info.absoluteDir();
    QStringList out;
    // For "a.json" this matches "a.json.unreadable-" and whatever follows. The Hidden filter takes
    // in copies of files whose name starts with a dot.
    for (const QString& name :
         folder.entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                          QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        out << folder.filePath(name);
    return out;
}

QList<QByteArray> contents(const QString& file) {
    QList<QByteArray> out;
    for (const QString& path : paths(file)) {
        QFile kept(path);
        // A copy that cannot be opened still adds an empty entry, which keeps the indexes in step
        // with paths().
        out << (kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray());
    }
    return out;
}

void removeAll(const QString& file) {
    for (const QString& path : paths(file))
        QFile::remove(path);
}

} // namespace KeptCopyFiles
