#include "CaseFoldingDisk.h"

#include "SystemCommand.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

constexpr qint64 kImageBytes = 8 << 20;

} // namespace

CaseFoldingDisk::CaseFoldingDisk() = default;

CaseFoldingDisk::~CaseFoldingDisk() {
    if (m_mounted)
        SystemCommand::unmount(path());
}

QString CaseFoldingDisk::path() const {
    return m_dir.filePath(QStringLiteral("mnt"));
}

bool CaseFoldingDisk::mount() {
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
    if (!SystemCommand::run(QStringLiteral("mkfs.exfat"), {image}, &m_reason)) {
        m_reason = QStringLiteral("mkfs.exfat failed: ") + m_reason;
        return false;
    }
    const QString owner = QStringLiteral("loop,uid=%1,gid=%2").arg(::getuid()).arg(::getgid());
    // "-i": the kernel's own driver, not a helper program of that name.
    QString kernel;
    QString fuse;
    m_mounted =
        SystemCommand::run(QStringLiteral("mount"),
                           {QStringLiteral("-i"), QStringLiteral("-t"), QStringLiteral("exfat"),
                            QStringLiteral("-o"), owner, image, path()},
                           &kernel) ||
        SystemCommand::run(QStringLiteral("mount"),
                           {QStringLiteral("-t"), QStringLiteral("exfat-fuse"),
                            QStringLiteral("-o"), owner, image, path()},
                           &fuse);
    if (!m_mounted)
        m_reason = QStringLiteral("no exFAT mount: ") + kernel + QStringLiteral("; ") + fuse;
    return m_mounted;
}
