#pragma once

#include <QString>
#include <QTemporaryDir>

// A small exFAT disk image, loop-mounted on a temp folder: a file system that
// takes a name in any case, as a USB stick's does. It has no symbolic links.
// Mounted by the kernel's driver when it has one, else by the FUSE one, whose
// inode numbers follow the spelling. Needs root, mkfs.exfat and a loop device;
// without them mount() fails and reason() says why, for QSKIP.
class CaseFoldingDisk {
public:
    CaseFoldingDisk();
    ~CaseFoldingDisk();
    CaseFoldingDisk(const CaseFoldingDisk&) = delete;
    CaseFoldingDisk& operator=(const CaseFoldingDisk&) = delete;

    bool mount();
    // The mount folder.
    QString path() const;
    const QString& reason() const { return m_reason; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
