#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The copies kept beside a stored file of earlier versions the application
// could not read ("<name>.unreadable-..." in the same folder).
namespace KeptCopyFiles {

// Their paths, by name.
QStringList paths(const QString& file);
// Their bytes, in the same order.
QList<QByteArray> contents(const QString& file);
// Removes them, so each test starts without any.
void removeAll(const QString& file);

} // namespace KeptCopyFiles
