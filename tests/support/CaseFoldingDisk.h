#pragma once

#include "DiskImage.h"

#include <QString>

// A small exFAT disk image, loop-mounted on a temp folder: a file system that
// takes a name in any case, as a USB stick's does. It has no symbolic links.
// Mounted by the kernel's driver when it has one, else by the FUSE one, whose
// inode numbers follow the spelling. Needs root, mkfs.exfat and a loop device;
// without them mount() fails and reason() says why, for QSKIP.
class CaseFoldingDisk {
public:
    bool mount();
    // The mount folder.
    QString path() const { return m_disk.path(); }
    const QString& reason() const { return m_disk.reason(); }

private:
    DiskImage m_disk;
};
