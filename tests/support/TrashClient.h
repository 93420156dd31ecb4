#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The freedesktop Trash as another program reads it: trash-cli's listing and
// restore, run with this process's HOME and XDG_DATA_HOME, so the home Trash
// of the temp home and the Trash of every mounted disk.
namespace TrashClient {

// Whether trash-list and trash-restore can be run; reason() says why not.
bool available();
QString reason();

// The original path of every entry listed, in the listing's order; nullopt
// when the listing could not be had.
std::optional<QStringList> listedPaths();

// All that trash-list printed, its complaints about entries it could not
// read ("Parse Error") included; nullopt when it could not be run.
std::optional<QString> listing();

// Restores the entry listed under `original`, answering trash-restore's
// question as a user would; whether it said it did. `output` receives what
// the last run printed.
bool restore(const QString& original, QString* output = nullptr);

} // namespace TrashClient
