#pragma once

#include <QString>

#include <optional>

// The user's Trash: moving one file, folder or symbolic link into it, never
// deleting anything.
namespace Trash {

// Moves the item at `path` into the Trash (a symbolic link as the link itself)
// and returns where it now is; nullopt when it could not go, and then it is
// still where it was.
std::optional<QString> moveItem(const QString& path);

} // namespace Trash
