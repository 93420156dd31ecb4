#include "platform/StoredFile.h"

#include "platform/Clock.h"
#include "platform/FileDescriptor.h"
#include "platform/FileErrorText.h"
#include "platform/KeptCopies.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoredFile {

namespace {

constexpr int kNameAttempts = 1000;

enum class Outcome { kept, nameTaken, failed };

bool copyBytes(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return ::fsync(out) == 0;
        if (!FileDescriptor::writeAll(out, buffer, got))
            return false;
    }
}

Outcome copyAs(const QString& path, const QByteArray& to) {
    const int in = RegularFile::open(path, O_RDONLY);
    if (in < 0)
        return Outcome::failed;
    // O_EXCL refuses any entry at the name, a planted link included. Owner only:
    // the settings file this may copy can hold a key.
    const int out =
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const bool taken = errno == EEXIST;
        ::close(in);
        return taken ? Outcome::nameTaken : Outcome::failed;
    }
    const bool copied = copyBytes(in, out);
    ::close(in);
    if (::close(out) != 0 || !copied) {
        ::unlink(to.constData());
        return Outcome::failed;
    }
    return Outcome::kept;
}

// Whether no one but the owner may read or write the file at `path`.
bool isOwnerOnly(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && (info.st_mode & 07177) == 0;
}

Outcome keepAs(const QString& path, const QString& candidate) {
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(candidate);
    // A second name for the same file needs no room on the disk. It keeps the old
    // bytes because every writer of a stored file renames a new file onto the
    // name. It shares the file's mode too, so it stays only for a file that is
    // already its owner's alone: narrowing the mode would narrow the file itself,
    // which a failed write must leave as it was.
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0) {
        if (isOwnerOnly(to))
            return Outcome::kept;
        ::unlink(to.constData());
    } else if (errno == EEXIST) {
        return Outcome::nameTaken;
    }
    // A copy of its own: a file others may read, or no hard link here (a file
    // system without them, or a link to another one).
    return copyAs(path, to);
}

// Gone since it was read. A link that leads nowhere still counts (its file may
// be on a disk not mounted now), and is left as keepBeside leaves it.
bool nothingStandsAt(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool couldNotRead(const QString& path, const std::function<bool(const QByteArray&)>& reads) {
    if (!QFileInfo::exists(path))
        return false;
    const std::optional<QByteArray> bytes = RegularFile::read(path);
    return !bytes || !reads(*bytes);
}

ReplaceFile::Result replace(const QString& path, bool couldNotRead,
                            const std::function<ReplaceFile::Result()>& write) {
    if (RegularFile::isSomethingElse(path))
        return {false, FileErrorText::describe(path, QFileDevice::OpenError)};
    std::optional<QString> kept;
    if (couldNotRead && !nothingStandsAt(path)) {
        kept = keepBeside(path);
        if (!kept)
            return {false, QStringLiteral("读不出的原文件无法先另存一份。")};
    }
    const ReplaceFile::Result written = write();
    if (!written) {
        if (kept)
            ::unlink(QFile::encodeName(*kept).constData());
        return written;
    }
    if (kept)
        KeptCopies::shared().add({path, *kept});
    return written;
}

std::optional<QString> keepBeside(const QString& path) {
    if (RegularFile::isSomethingElse(path))
        return std::nullopt;
    const QFileInfo info(path);
    const QString stem = info.absoluteFilePath() + QStringLiteral(".unreadable-") +
                         QLocale::c().toString(Clock::now().toLocalTime(), u"yyyyMMdd-HHmmss");
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        const QString candidate =
            attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        switch (keepAs(info.absoluteFilePath(), candidate)) {
        case Outcome::kept:
            syncFolder(info.absolutePath());
            return candidate;
        case Outcome::nameTaken:
            continue;
        case Outcome::failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace StoredFile
