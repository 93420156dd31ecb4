/*
 * Mounts a tmpfs on a temporary folder or on a given one, and unmounts it on destruction. The
 * constructors only choose the folder; mount() does the work and must succeed before setReadOnly()
 * has any effect.
 */
#include "TmpfsMount.h"

#include "SystemCommand.h"

#include <QFileInfo>

#include <unistd.h>

TmpfsMount::TmpfsMount() : m_dir(std::in_place) {}

TmpfsMount::TmpfsMount(const QString& parent)
    : m_dir(std::in_place, parent + QStringLiteral("/tmpfs-XXXXXX")) {}

TmpfsMount::TmpfsMount(Over over) : m_folder(std::move(over.folder)) {}

TmpfsMount::~TmpfsMount() {
    // Runs before the members go, so the file system is off the folder when QTemporaryDir removes
    // it.
    if (m_mounted)
        SystemCommand::unmount(path());
}

bool TmpfsMount::mount(const QString& size, bool readOnly) {
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a tmpfs needs root");
        return false;
    }
    // An engaged m_dir means a folder of our own; otherwise m_folder must already exist.
    if (m_dir ? !m_dir->isValid() : !QFileInfo(m_folder).isDir()) {
        m_reason = QStringLiteral("no folder to mount on");
        return false;
    }
    QString output;
    // With "64m" and readOnly the options read "size=64m,ro".
    if (!SystemCommand::run(
            QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=") + size + (readOnly ? QStringLiteral(",ro") : QString()),
             QStringLiteral("tmpfs"), path()},
            &output)) {
        m_reason = QStringLiteral("mount refused: ") + output;
        return false;
    }
    m_mounted = true;
    return true;
}

bool TmpfsMount::setReadOnly(bool readOnly) {
    if (!m_mounted)
        return false;
    const QString options = readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw");
    return SystemCommand::run(QStringLiteral("mount"), {QStringLiteral("-o"), options, path()},
                              &m_reason);
}
