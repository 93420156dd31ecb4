#pragma once

#include <QString>

#include <functional>

// A Trash that earlier moves left holding many entries of one name: "name",
// "name.2", … "name.<count>", each an empty file with its info file, which
// gives the entry's origin.
namespace SameNameEntries {

// Writes the entries into the Trash folder `trash` (its "files" and "info"
// made when missing); false when one could not be written.
bool plant(const QString& trash, const QString& name, int count,
           const std::function<QString(int n)>& origin);

} // namespace SameNameEntries
