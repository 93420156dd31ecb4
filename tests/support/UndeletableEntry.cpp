/*
 * Plants a file that resists removal, by a method chosen from the effective user. Root gets a
 * small tmpfs inside the locked subfolder, others a subfolder without write permission.
 * Construction does it all, and the destructor undoes it.
 */
#include "UndeletableEntry.h"

#include "FixtureTree.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

UndeletableEntry::UndeletableEntry(const QString& folder) {
    m_locked = folder + QStringLiteral("/locked");
    if (!QDir().mkpath(m_locked)) {
        m_reason = QStringLiteral("cannot make ") + m_locked;
        return;
    }
    if (::geteuid() == 0) {
        m_mount = std::make_unique<TmpfsMount>(m_locked);
        if (!m_mount->mount(QStringLiteral("1m"))) {
            m_reason = m_mount->reason();
            return;
        }
        m_file = m_mount->path() + QStringLiteral("/on another disk");
        m_ready = FixtureTree::writeRandomFile(m_file, 100);
    } else {
        m_file = m_locked + QStringLiteral("/inside");
        // The file is written first, since nothing can be created once the write permission is
        // gone.
        m_ready = FixtureTree::writeRandomFile(m_file, 100) &&
                  QFile::setPermissions(m_locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Keeps a more exact reason if one is already set.
    if (!m_ready && m_reason.isEmpty())
        m_reason = QStringLiteral("cannot write ") + m_file;
}

UndeletableEntry::~UndeletableEntry() {
    // Write permission returns so that the folder can be deleted; a mount is undone by its own
    // destructor.
    if (!m_mount)
        QFile::setPermissions(m_locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
}

QString UndeletableEntry::cause() const {
    return m_mount ? QStringLiteral("在另一个文件系统上") : QStringLiteral("Permission denied");
}
