#pragma once

#include "TmpfsMount.h"

#include <QString>

#include <memory>

// An empty folder that cannot itself be moved while what it holds can, whoever
// runs the test, as a folder the system protects: for root, whom permissions
// do not stop, a tmpfs mounted on it (a mount point is never renamed); for
// anyone else, its parent's write permission taken away. Undone at the end.
class UnmovableFolder {
public:
    explicit UnmovableFolder(const QString& folder);
    ~UnmovableFolder();
    UnmovableFolder(const UnmovableFolder&) = delete;
    UnmovableFolder& operator=(const UnmovableFolder&) = delete;

    bool ready() const { return m_ready; }
    const QString& reason() const { return m_reason; }
    // The Trash its entries go to: that of the tmpfs, or the home Trash.
    QString trash() const;

private:
    std::unique_ptr<TmpfsMount> m_mount;
    QString m_folder;
    QString m_reason;
    bool m_ready = false;
};
