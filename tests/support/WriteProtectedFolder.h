#pragma once

#include "TmpfsMount.h"

#include <QString>

#include <memory>

// An existing folder in which nothing new can be made, whoever runs the test:
// for root, whom permissions do not stop, an empty read-only tmpfs mounted
// over it; for anyone else, its write permission taken away. Undone at the end.
class WriteProtectedFolder {
public:
    explicit WriteProtectedFolder(const QString& folder);
    ~WriteProtectedFolder();
    WriteProtectedFolder(const WriteProtectedFolder&) = delete;
    WriteProtectedFolder& operator=(const WriteProtectedFolder&) = delete;

    bool ready() const { return m_ready; }
    const QString& reason() const { return m_reason; }

private:
    std::unique_ptr<TmpfsMount> m_mount;
    QString m_folder;
    QString m_reason;
    bool m_ready = false;
};
