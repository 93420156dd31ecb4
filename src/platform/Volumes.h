#pragma once

#include <QString>

namespace Volumes {

// Whether `path` is a folder on which a volume is mounted now. On Linux an
// unmounted mount point stays behind as an empty folder on the home folder's
// file system, so there the folder must also lie on another file system.
bool isMountedFolder(const QString& path);

} // namespace Volumes
