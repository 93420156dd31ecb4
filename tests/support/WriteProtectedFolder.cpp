/*
 * Makes a folder refuse new entries, through a read-only tmpfs for root or removed write
 * permission for others, and restores it on destruction.
 */
#include "WriteProtectedFolder.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

WriteProtectedFolder::WriteProtectedFolder(const QString& folder) : m_folder(folder) {
    if (!QDir().mkpath(folder)) {
        m_reason = QStringLiteral("cannot make ") + folder;
        return;
    }
    if (::geteuid() == 0) {
        // Mounted over the folder itself, so the path under test is the read-only one.
        m_mount = std::make_unique<TmpfsMount>(TmpfsMount::Over{folder});
        m_ready = m_mount->mount(QStringLiteral("1m"), true);
        m_reason = m_mount->reason();
        return;
    }
    m_ready = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m_reason = QStringLiteral("cannot take the write permission of ") + folder;
}

WriteProtectedFolder::~WriteProtectedFolder() {
    // With a mount, the folder's own permissions were never changed.
    if (!m_mount)
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
}
