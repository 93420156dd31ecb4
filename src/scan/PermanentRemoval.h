#pragma once

#include <QString>

// The one way the application deletes the user's data for good. Every caller
// goes through removeTree, which applies the refusal rules itself.
namespace PermanentRemoval {

struct Result {
    enum class Status {
        // Everything at the path is gone.
        removed,
        // Nothing was touched: the path is one that must never go, or the
        // application is ending.
        refused,
        // Some or all of it is still there.
        failed,
    };

    Status status = Status::failed;
    // Why it was refused or what is left, in Chinese; empty when removed.
    QString error;

    bool operator==(const Result&) const = default;
};

// Removes `path` and everything below it, not to the Trash. Refuses anything
// but an absolute path, "/", the home folder, its ancestors and the scan
// roots, in any spelling. Never follows a symbolic link: a link is removed
// itself, never what it points to. Never enters another file system.
Result removeTree(const QString& path);

} // namespace PermanentRemoval
