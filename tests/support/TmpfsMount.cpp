/*
 * Mounts a tmpfs with the system's mount command, either on a temporary folder of its own or on an
 * existing folder given through Over, and lets a test remount it or run it full. Exactly one of
 * m_dir and m_folder is set by the constructors, and path() picks the right one. mount() has to
 * succeed first: until it sets m_mounted, setReadOnly() and fillUp() return false and the
 * destructor unmounts nothing.
 */
#include "TmpfsMount.h"

#include "SystemCommand.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

TmpfsMount::TmpfsMount() : m_dir(std::in_place) {}

TmpfsMount::TmpfsMount(const QString& parent)
    : m_dir(std::in_place, parent + QStringLiteral("/tmpfs-XXXXXX")) {}

TmpfsMount::TmpfsMount(Over over) : m_folder(std::move(over.folder)) {}

TmpfsMount::~TmpfsMount() {
    // This runs before m_dir is destroyed, so the unmount comes before QTemporaryDir removes the
    // folder.
    if (m_mounted)
        SystemCommand::unmount(path());
}

bool TmpfsMount::mount(const QString& size, bool readOnly) {
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a tmpfs needs root");
        return false;
    }
    if (m_dir ? !m_dir->isValid() : !QFileInfo(m_folder).isDir()) {
        m_reason = QStringLiteral("no folder to mount on");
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

bool TmpfsMount::fillUp(qint64 leaving) const {
    if (!m_mounted)
        return false;
    // Room held by a file of its own while the rest fills, then given back.
    const QString spare = path() + QStringLiteral("/spare");
    // With 4096-byte pages and leaving = 8192, "spare" takes two pages, the loop below uses up the
    // rest, and removing "spare" frees those two again.
    if (leaving > 0) {
        QFile held(spare);
        if (!held.open(QIODevice::WriteOnly) || held.write(QByteArray(leaving, 's')) != leaving ||
            !held.flush())
            return false;
    }
    const int fd = ::open(QFile::encodeName(path() + QStringLiteral("/fill")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Unbuffered, so the write that finds no room is the one that fails; the
    // disk's own size bounds the loop.
    const QByteArray chunk(4096, 'f');
    ssize_t written = 0;
    do
        written = ::write(fd, chunk.constData(), size_t(chunk.size()));
    while (written > 0 || (written < 0 && errno == EINTR));
    // A short write only continues the loop; the next one then fails. Any error other than ENOSPC
    // also ends the loop, but does not count as full.
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full && (leaving == 0 || QFile::remove(spare));
}
