#include "CaseFoldingDisk.h"

#include <unistd.h>

namespace {

constexpr qint64 kImageBytes = 8 << 20;

} // namespace

bool CaseFoldingDisk::mount() {
    const QString owner = QStringLiteral("loop,uid=%1,gid=%2").arg(::getuid()).arg(::getgid());
    const QString options = QStringLiteral("-o");
    // "-i": the kernel's own driver, not a helper program of that name.
    return m_disk.format(kImageBytes, QStringLiteral("mkfs.exfat"), {}) &&
           m_disk.mount({{QStringLiteral("-i"), QStringLiteral("-t"), QStringLiteral("exfat"),
                          options, owner},
                         {QStringLiteral("-t"), QStringLiteral("exfat-fuse"), options, owner}});
}
