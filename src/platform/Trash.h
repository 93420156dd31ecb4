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

// Whether `path` is one of the Trash folders this user's moves go to (the home
// Trash; at the top of a disk its shared ".Trash" and the ".Trash-<uid>") or
// lies inside one, in any spelling that reaches them: through links, "..", a
// bind mount, or another case on a disk that folds case. Nothing there is ever
// moved: the Trash would move into itself, or an entry would part from its
// info file.
bool isTrashOrInside(const QString& path);

} // namespace Trash
