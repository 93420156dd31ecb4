#pragma once

#include <QByteArray>
#include <QString>

// The user-defaults store as QSettings keeps it on this platform, for tests that
// write it by hand as a person, or a disk that filled up, would.
namespace UserDefaultsFile {

QString path();
QByteArray read();
// Also gives the file a modification time of its own: QSettings reads a file
// again only when its size or time has changed.
void write(const QByteArray& bytes);

} // namespace UserDefaultsFile
