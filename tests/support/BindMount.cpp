/*
 * Mounts a folder on the object's own temp folder and unmounts it on destruction. Each early
 * failure leaves its reason.
 */
#include "BindMount.h"

#include "SystemCommand.h"

#include <unistd.h>

BindMount::BindMount() = default;

BindMount::~BindMount() {
    // Never removed through a mount that stayed: that would empty the folder shown.
    if (m_mounted && !SystemCommand::unmount(path()))
        m_dir.setAutoRemove(false);
}

bool BindMount::mount(const QString& folder) {
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("a bind mount needs root");
        return false;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no folder to mount on");
        return false;
    }
    QString output;
    // Decides whether the destructor has anything to unmount; after a refusal the command's output
    // becomes part of the reason.
    m_mounted = SystemCommand::run(QStringLiteral("mount"),
                                   {QStringLiteral("--bind"), folder, path()}, &output);
    if (!m_mounted)
        m_reason = QStringLiteral("mount refused: ") + output;
    return m_mounted;
}
