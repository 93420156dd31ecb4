#pragma once

#include "model/ArchiveTarget.h"
#include "model/ScanItem.h"
#include "platform/ToolPaths.h"

#include <QString>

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

} // namespace ArchiveFixtures
