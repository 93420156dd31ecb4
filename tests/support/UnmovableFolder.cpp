/*
 * Makes a folder that cannot be renamed, by mounting a tmpfs on it for root or by taking write
 * permission from its parent for anyone else. Whether m_mount is set records which way was taken,
 * and the destructor and trash() go by it.
 */
#include "UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString parentOf(const QString& folder) {
    // Without cleanPath(), "/a/b/" would give "/a/b" and not the parent "/a".
    return QFileInfo(QDir::cleanPath(folder)).path();
}

} // namespace

UnmovableFolder::UnmovableFolder(const QString& folder) : m_folder(QDir::cleanPath(folder)) {
    if (!QDir().mkpath(m_folder)) {
        m_reason = QStringLiteral("cannot make ") + m_folder;
        return;
    }
    if (::geteuid() == 0) {
        m_mount = std::make_unique<TmpfsMount>(TmpfsMount::Over{m_folder});
        m_ready = m_mount->mount(QStringLiteral("64m"));
        m_reason = m_mount->reason();
        return;
    }
    m_ready =
        QFile::setPermissions(parentOf(m_folder), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Set whatever the outcome, so it means something only when ready() is false.
    m_reason = QStringLiteral("cannot take the write permission of ") + parentOf(m_folder);
}

UnmovableFolder::~UnmovableFolder() {
    if (!m_mount)
        QFile::setPermissions(parentOf(m_folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
}

QString UnmovableFolder::trash() const {
    if (m_mount)
        return m_folder + QStringLiteral("/.Trash-") + QString::number(::getuid());
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash");
}
