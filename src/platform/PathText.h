#pragma once

#include <QString>

namespace PathText {

// The last component of a path: trailing slashes are ignored and the root
// alone stays "/".
QString lastComponent(const QString& path);

} // namespace PathText
