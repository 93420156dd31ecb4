#pragma once

#include <QString>

// The paths no clean-up or removal may ever act on as a whole.
namespace PathGuard {

// `path` made absolute, with a trailing "/" dropped, "." and ".." resolved and
// symbolic links resolved as far as the path exists.
QString normalized(const QString& path);

// True for "/", the home folder and every folder above it, in any spelling.
bool isRootOrHomeOrAbove(const QString& path);

} // namespace PathGuard
