#pragma once

#include "DiskImage.h"

#include <QString>

// A small ext4 disk image, loop-mounted on a temp folder, that can be frozen.
// While it is frozen every program that writes into it waits in the kernel,
// where no signal reaches it, not even SIGKILL, until it thaws: the way a
// program on a hung network mount is held. Needs root, mkfs.ext4 and a loop
// device; without them mount() fails and reason() says why, for QSKIP.
class FreezableDisk {
public:
    FreezableDisk() = default;
    // Thaws the disk first, so whatever waits on it can end.
    ~FreezableDisk();
    FreezableDisk(const FreezableDisk&) = delete;
    FreezableDisk& operator=(const FreezableDisk&) = delete;

    bool mount();
    bool freeze();
    bool thaw();
    // The mount folder.
    QString path() const { return m_disk.path(); }
    const QString& reason() const { return m_reason.isEmpty() ? m_disk.reason() : m_reason; }

private:
    DiskImage m_disk;
    bool m_mounted = false;
    bool m_frozen = false;
    QString m_reason;
};
