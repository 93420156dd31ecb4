#pragma once

#include <QString>
#include <QStringList>

// Runs a system program a fixture needs (mount, mkfs, fsfreeze), with no
// input and at most 30 seconds, and tells whether it succeeded.
namespace SystemCommand {

// `output`, when given, receives what the program printed on either stream.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);

// Unmounts the file system on `folder`; lazily when something keeps it busy.
// False when it is still mounted.
bool unmount(const QString& folder);

} // namespace SystemCommand
