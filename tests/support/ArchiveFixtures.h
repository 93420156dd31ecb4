#pragma once

#include "model/ArchiveTarget.h"
#include "model/ScanItem.h"
#include "platform/ToolPaths.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Small builders the archive tests share.
namespace ArchiveFixtures {

// A cold-folder item for the folder at `path`, sized with du.
ScanItem itemFor(const QString& path);

// A target named "测试目标".
ArchiveTarget targetOf(BackendKind kind, const QString& host, const QString& path);

// The paths in force with the Windows ssh stand-in as ssh and no extra options.
ToolPaths windowsTools();

// A loopback port where nothing listens now.
int closedLoopbackPort();

// A folder `parent`/`name` whose files "共有 shared.bin" and "子目录/深 deep.bin"
// are made from `seed`, and one file "only <seed>" of its own: two such folders
// of other seeds share names but neither contents nor sizes, so rsync's quick
// check sees every shared name as changed, even within one second.
QString sameNamedFolder(const QString& parent, const QString& name, quint32 seed);

// The folders in `folder` where transfers kept what they replaced of `name`.
QStringList keptFolders(const QString& folder, const QString& name);

// The files of `earlier` (a snapshot of a copy) that a later transfer lost:
// neither in `landing` nor in `kept` (the copy's folder in a kept folder) with
// their contents.
QStringList lostFiles(const QMap<QString, QString>& earlier, const QString& landing,
                      const QString& kept);

} // namespace ArchiveFixtures
