/*
 * Makes an ext4 image in a temp folder, mounts it through a loop device, and freezes or thaws it
 * with fsfreeze. The calls go mount(), freeze(), thaw(). Two flags record how far things got, so
 * the destructor undoes only what was done.
 */
#include "FreezableDisk.h"

#include "SystemCommand.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

constexpr qint64 kImageBytes = 16 << 20;

} // namespace

FreezableDisk::FreezableDisk() = default;

FreezableDisk::~FreezableDisk() {
    if (m_frozen)
        thaw();
    if (m_mounted)
        SystemCommand::unmount(path());
}

QString FreezableDisk::path() const {
    return m_dir.filePath(QStringLiteral("mnt"));
}

bool FreezableDisk::mount() {
    // Tested before anything is created, so a run without root leaves no image behind.
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a disk image needs root");
        return false;
    }
    const QString image = m_dir.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || !file.resize(kImageBytes) ||
        !QDir().mkpath(path())) {
        m_reason = QStringLiteral("no room for a disk image");
        return false;
    }
    file.close();
    // The image is a regular file, not a block device, and -F makes mkfs.ext4 accept it.
    if (!SystemCommand::run(QStringLiteral("mkfs.ext4"),
                            {QStringLiteral("-q"), QStringLiteral("-F"), image}, &m_reason)) {
        m_reason = QStringLiteral("mkfs.ext4 failed: ") + m_reason;
        return false;
    }
    if (!SystemCommand::run(QStringLiteral("mount"),
                            {QStringLiteral("-o"), QStringLiteral("loop"), image, path()},
                            &m_reason)) {
        m_reason = QStringLiteral("no loop mount: ") + m_reason;
        return false;
    }
    m_mounted = true;
    return true;
}

bool FreezableDisk::freeze() {
    // Without a mount, path() would lie on the host's own file system, and fsfreeze would stop
    // that one instead.
    m_frozen = m_mounted && SystemCommand::run(QStringLiteral("fsfreeze"),
                                               {QStringLiteral("-f"), path()}, &m_reason);
    return m_frozen;
}

bool FreezableDisk::thaw() {
    if (!m_frozen)
        return true;
    // A failed thaw leaves the flag set, so a later call or the destructor tries again.
    m_frozen =
        !SystemCommand::run(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path()}, &m_reason);
    return !m_frozen;
}
