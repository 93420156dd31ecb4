#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Folders of hard cases for copy tests: names with blanks, Chinese and emoji,
// an empty folder, a zero-length file, a symbolic link and binary data.
namespace FixtureTree {

// Creates `parent`/`name` filled with the hard cases (plus a ".DS_Store" at
// two levels) and returns its path.
QString make(const QString& parent, const QString& name);

// Writes `bytes` of pseudo-random data to `path`, creating parent folders.
bool writeRandomFile(const QString& path, qint64 bytes, quint32 seed = 1);

// Every entry below `root` by relative path: "dir", "link:<target>" or
// "file:<sha1 of content>". Entries named in `skipNames` are left out.
QMap<QString, QString> snapshot(const QString& root, const QStringList& skipNames = {});

} // namespace FixtureTree
