#include "TmpfsMount.h"

#include "SystemCommand.h"

#include <unistd.h>

TmpfsMount::TmpfsMount(const QString& parent) : m_dir(parent + QStringLiteral("/tmpfs-XXXXXX")) {}

TmpfsMount::~TmpfsMount() {
    if (m_mounted)
        SystemCommand::unmount(path());
}

bool TmpfsMount::mount(const QString& size, bool readOnly) {
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a tmpfs needs root");
        return false;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temp folder");
        return false;
    }
    QString output;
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
