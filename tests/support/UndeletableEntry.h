#pragma once

#include "TmpfsMount.h"

#include <QString>

#include <memory>

// Something inside a folder that a removal of the folder cannot take away,
// whoever runs the test: for root, whom permissions do not stop, a disk
// mounted inside it; for anyone else, a file in a subfolder without write
// permission. The folder's other entries can still go.
class UndeletableEntry {
public:
    explicit UndeletableEntry(const QString& folder);
    ~UndeletableEntry();
    UndeletableEntry(const UndeletableEntry&) = delete;
    UndeletableEntry& operator=(const UndeletableEntry&) = delete;

    bool ready() const { return m_ready; }
    const QString& reason() const { return m_reason; }
    // The file that stays.
    const QString& file() const { return m_file; }
    // What a removal reports as the cause.
    QString cause() const;

private:
    std::unique_ptr<TmpfsMount> m_mount;
    QString m_locked;
    QString m_file;
    QString m_reason;
    bool m_ready = false;
};
