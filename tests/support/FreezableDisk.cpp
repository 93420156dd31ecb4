/*
 * Formats and mounts a small ext4 image through DiskImage, then freezes and thaws it with
 * fsfreeze. freeze() fails unless mount() succeeded, and m_frozen records whether a thaw is still
 * owed.
 */
#include "FreezableDisk.h"

#include "SystemCommand.h"

namespace {

constexpr qint64 kImageBytes = 16 << 20;

} // namespace

FreezableDisk::~FreezableDisk() {
    // Runs before m_disk's destructor, so the thaw is tried ahead of the unmount.
    if (m_frozen)
        thaw();
}

bool FreezableDisk::mount() {
    m_mounted = m_disk.format(kImageBytes, QStringLiteral("mkfs.ext4"),
                              {QStringLiteral("-q"), QStringLiteral("-F")}) &&
                m_disk.mount({{QStringLiteral("-o"), QStringLiteral("loop")}});
    return m_mounted;
}

bool FreezableDisk::freeze() {
    m_frozen = m_mounted && SystemCommand::run(QStringLiteral("fsfreeze"),
                                               {QStringLiteral("-f"), path()}, &m_reason);
    return m_frozen;
}

bool FreezableDisk::thaw() {
    if (!m_frozen)
        return true;
    // A failed thaw leaves m_frozen set, so a later call or the destructor tries again.
    m_frozen =
        !SystemCommand::run(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path()}, &m_reason);
    return !m_frozen;
}
