/*
 * Makes an image file, has a given tool format it and loop-mounts it, running the commands through
 * SystemCommand. mount() works on the image that format() leaves, so format() comes first. A step
 * that fails puts its cause in m_reason.
 */
#include "DiskImage.h"

#include "SystemCommand.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

DiskImage::~DiskImage() {
    // This body runs before m_dir is destroyed, so the unmount comes ahead of the temp folder's
    // removal.
    if (m_mounted)
        SystemCommand::unmount(path());
}

QString DiskImage::path() const {
    return m_dir.filePath(QStringLiteral("mnt"));
}

QString DiskImage::image() const {
    return m_dir.filePath(QStringLiteral("disk.img"));
}

bool DiskImage::format(qint64 bytes, const QString& program, const QStringList& arguments) {
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a disk image needs root");
        return false;
    }
    QFile file(image());
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || !file.resize(bytes) ||
        !QDir().mkpath(path())) {
        m_reason = QStringLiteral("no room for a disk image");
        return false;
    }
    // Closed before the tool opens the image by its path.
    file.close();
    if (!SystemCommand::run(program, arguments + QStringList{image()}, &m_reason)) {
        m_reason = program + QStringLiteral(" failed: ") + m_reason;
        return false;
    }
    return true;
}

bool DiskImage::mount(const QList<QStringList>& attempts) {
    QStringList failures;
    for (const QStringList& arguments : attempts) {
        QString failure;
        if (SystemCommand::run(QStringLiteral("mount"), arguments + QStringList{image(), path()},
                               &failure)) {
            m_mounted = true;
            return true;
        }
        // Each failed attempt keeps its own message, so the reason lists them in order, as in "no
        // loop mount: a; b".
        failures << failure;
    }
    m_reason = QStringLiteral("no loop mount: ") + failures.join(QStringLiteral("; "));
    return false;
}
