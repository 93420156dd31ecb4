#pragma once

#include <QString>

namespace Volumes {

// Whether `path` is a folder on which a volume is mounted now. On Linux an
// unmounted mount point stays behind as an empty folder on the file system
// below it, so there the folder must also lie on a file system that is
// neither the home folder's nor the root folder's.
bool isMountedFolder(const QString& path);

} // namespace Volumes
