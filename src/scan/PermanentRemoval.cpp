/*
 * Deletes a path and what lies below it by name within folders held open, instead of by full path.
 * removeTree() judges the cleaned path, opens its parent and starts the walk; removeEntry() and
 * removeChildren() then call each other down the tree. They share one Walk, which carries the
 * device to stay on and the failures so far. A failure does not end the walk: siblings are still
 * tried, while the folders above the failed entry are kept.
 */
#include "scan/PermanentRemoval.h"

#include "platform/PathGuard.h"
#include "platform/ProcessEnd.h"
#include "scan/ScanEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PermanentRemoval {

namespace {

QString systemText(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

QString openFailure(int error) {
    return error == ENOENT ? QStringLiteral("路径不存在") : systemText(error);
}

// What could not be removed, counted over the whole walk.
struct Walk {
    // Device of the entry the walk began at; a folder with another one is reported and not
    // entered.
    dev_t device = 0;
    int failures = 0;
    QString first;

    // Only the first failure is kept in words, the later ones just raise the count that the final
    // message gives.
    void fail(const QString& shown, const QString& reason) {
        if (failures++ == 0)
            first = shown + QStringLiteral("：") + reason;
    }
    void fail(const QString& shown, int error) { fail(shown, systemText(error)); }
};

// `path` with its folder resolved but its last component as written, so a
// link is judged as the link itself.
QString asWritten(const QString& path) {
    // If "/a/link" points to "/b", then "/a/link/x" becomes "/b/x", and x is not followed even
    // when it is a link itself. A folder that cannot be resolved leaves the path as it was.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    if (folder.isEmpty())
        return path;
    return folder == QLatin1String("/") ? folder + info.fileName()
                                        : folder + QLatin1Char('/') + info.fileName();
}

std::optional<QString> refusal(const QString& path) {
    // Both spellings are judged, so a protected folder reached through a linked parent is refused
    // as well.
    const QStringList spellings{path, asWritten(path)};
    for (const QString& spelling : spellings) {
        if (PathGuard::isRootOrHomeOrAbove(spelling))
            return QStringLiteral("拒绝删除顶层目录");
    }
    const QString home = QDir::homePath();
    const ScanEngine scanner;
    for (const QString& root : scanner.scanRoots()) {
        const QString rootPath = PathGuard::normalized(home + QLatin1Char('/') + root);
        for (const QString& spelling : spellings) {
            // Only the root itself matches; entries below it can be removed.
            if (PathGuard::normalized(spelling) == rootPath)
                return QStringLiteral("拒绝删除扫描根目录");
        }
    }
    return std::nullopt;
}

void removeEntry(int parentFd, const QByteArray& name, const QString& shown, Walk& walk);

void removeChildren(int folderFd, const QString& shown, Walk& walk) {
    // fdopendir takes over the descriptor it is given; the folder's own stays ours.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!listing) {
        // The reason is taken from errno before close() can change it.
        walk.fail(shown, errno);
        // A failed fdopendir() leaves the descriptor with the caller; after a successful one,
        // closedir() closes it.
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    // All names are collected before the first removal, because what readdir() returns for a
    // folder that changes during the listing is unspecified.
    QList<QByteArray> names;
    // readdir() returns null both at the end and on an error, and only errno tells them apart, so
    // it is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
        errno = 0;
    }
    // Counting a broken listing as a failure keeps removeEntry() from trying to remove the folder;
    // the names read so far are still handled.
    if (errno != 0)
        walk.fail(shown, errno);
    ::closedir(listing);
    for (const QByteArray& name : names)
        removeEntry(folderFd, name, shown + QLatin1Char('/') + QFile::decodeName(name), walk);
}

void removeEntry(int parentFd, const QByteArray& name, const QString& shown, Walk& walk) {
    struct stat entry {};
    if (::fstatat(parentFd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that has vanished by itself is as good as removed, here and at the unlinkat()
        // calls.
        if (errno != ENOENT)
            walk.fail(shown, errno);
        return;
    }
    if (!S_ISDIR(entry.st_mode)) {
        // Files, links and everything else go by name; a link's target stays.
        if (::unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT)
            walk.fail(shown, errno);
        return;
    }
    // A disk mounted inside the folder is not the folder's own data.
    if (entry.st_dev != walk.device) {
        walk.fail(shown, QStringLiteral("在另一个文件系统上"));
        return;
    }
    // O_NOFOLLOW and O_DIRECTORY make this fail if a link or a file has taken the folder's name
    // since fstatat().
    const int folderFd =
        ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        walk.fail(shown, errno);
        return;
    }
    // Swapped for something else since it was looked at: leave it alone.
    struct stat opened {};
    if (::fstat(folderFd, &opened) != 0 || opened.st_dev != entry.st_dev ||
        opened.st_ino != entry.st_ino) {
        ::close(folderFd);
        walk.fail(shown, QStringLiteral("删除途中被替换"));
        return;
    }
    // The count is shared by the whole walk, so only its change shows whether something below this
    // folder failed: 2 before and 3 after means the folder still holds an entry, and trying to
    // remove it would report the same cause twice.
    const int before = walk.failures;
    removeChildren(folderFd, shown, walk);
    ::close(folderFd);
    if (walk.failures != before)
        return;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        walk.fail(shown, errno);
}

} // namespace

Result removeTree(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {Result::Status::refused, QStringLiteral("不是绝对路径")};
    // Removal works on the same spelling that was judged.
    const QString clean = QDir::cleanPath(path);
    if (const std::optional<QString> reason = refusal(clean))
        return {Result::Status::refused, *reason};
    // Never cut in half by the end of the application, and never begun once it is ending.
    const ProcessEnd::WholeStep step;
    if (!step.begun())
        return {Result::Status::refused, QStringLiteral("应用正在退出")};

    const QFileInfo info(clean);
    // cleanPath() has dropped a trailing slash, so "/a/b/" gives "b" here and not an empty name.
    const QString name = info.fileName();
    const int parentFd =
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return {Result::Status::failed, openFailure(errno)};
    }
    const QByteArray encoded = QFile::encodeName(name);
    struct stat top {};
    // A path missing from the start is a failure, unlike an entry that disappears during the walk.
    if (::fstatat(parentFd, encoded.constData(), &top, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::close(parentFd);
        return {Result::Status::failed, openFailure(error)};
    }
    Walk walk;
    walk.device = top.st_dev;
    // Messages show paths from the last component down, such as "b/c/file" for "/a/b".
    removeEntry(parentFd, encoded, name, walk);
    ::close(parentFd);
    if (walk.failures == 0)
        return {Result::Status::removed, QString()};
    return {Result::Status::failed, QStringLiteral("有 ") + QString::number(walk.failures) +
                                        QStringLiteral(" 项删不掉（") + walk.first +
                                        QStringLiteral("）")};
}

} // namespace PermanentRemoval
