#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A file system of a test's own in an image file under a temp folder,
// loop-mounted on a folder beside it and unmounted when the object goes.
// Needs root and a loop device; without them a step fails and reason() says
// why, for QSKIP.
class DiskImage {
public:
    DiskImage() = default;
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // An image of `bytes` formatted by `program` with `arguments` and the
    // image's path after them.
    bool format(qint64 bytes, const QString& program, const QStringList& arguments);
    // Mounts the image by `mount` with the first of `attempts` (each a list of
    // arguments, the image and the mount folder after them) that works.
    bool mount(const QList<QStringList>& attempts);
    // The mount folder.
    QString path() const;
    const QString& reason() const { return m_reason; }

private:
    QString image() const;

    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
