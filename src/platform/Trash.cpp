#include "platform/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/NativeNames.h"
#include "platform/PathGuard.h"
#include "platform/ProcessEnd.h"
#include "platform/TextUnits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Trash {

namespace {

// Where the home Trash is, whether it exists yet or not.
QString homeTrashLocation();
// The names of this user's Trash folders at the top of a disk.
QStringList diskTrashNames();

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// What `path` leads to, links followed.
std::optional<FileId> idOf(const QString& path) {
    struct stat st;
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

QString inFolder(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool atOrBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Whether the entry `name` (leading to `id`) at the top of a file system is
// one of this user's Trash folders there.
bool isDiskTrash(const QString& top, const QString& name, const std::optional<FileId>& id) {
    for (const QString& trash : diskTrashNames()) {
        if (name == trash)
            return true;
        if (!id)
            continue;
        const std::optional<FileId> trashId = idOf(inFolder(top, trash));
        if (!trashId)
            continue;
        if (*trashId == *id)
            return true;
        // A disk that folds case through FUSE gives each spelling an inode
        // number of its own; it still lists one name for one folder.
        if (name.compare(trash, Qt::CaseInsensitive) == 0) {
            int listed = 0;
            for (const NativeNames::Entry& entry : NativeNames::list(top))
                listed += entry.exact && (entry.name == name || entry.name == trash);
            if (listed < 2)
                return true;
        }
    }
    return false;
}

// `path` is normalized. Its folders are compared with the Trash folders by
// what they are, not by how the path spells them: a disk may fold case, and
// a bind mount shows a folder at another path.
bool liesInTrash(const QString& path) {
    const QString home = homeTrashLocation();
    // By name as well: the home Trash may not be made yet.
    if (!home.isEmpty() && atOrBelow(path, PathGuard::normalized(home)))
        return true;
    const std::optional<FileId> homeId = idOf(home);
    // Up to "/": a disk mounted inside a Trash leaves that Trash's content refused.
    QString folder = path;
    std::optional<FileId> id = idOf(folder);
    QString below; // the entry of `folder` the path goes on through
    std::optional<FileId> belowId;
    for (;;) {
        if (id && id == homeId)
            return true;
        const bool atRoot = folder == QLatin1String("/");
        const QString parent = atRoot ? QString() : parentOf(folder);
        const std::optional<FileId> parentId = atRoot ? std::nullopt : idOf(parent);
        const bool top = id && (atRoot || (parentId && parentId->device != id->device));
        if (top && !below.isEmpty() && isDiskTrash(folder, below, belowId))
            return true;
        if (atRoot)
            return false;
        below = folder.mid(parent.size() + (parent == QLatin1String("/") ? 0 : 1));
        belowId = id;
        folder = parent;
        id = parentId;
    }
}

} // namespace

bool isTrashOrInside(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QString resolved = PathGuard::normalized(absolute);
    if (liesInTrash(resolved))
        return true;
    // A link in the Trash may lead elsewhere; moving it still takes it out of the Trash.
    const QFileInfo entry(absolute);
    const QString asEntry = inFolder(PathGuard::normalized(entry.path()), entry.fileName());
    return asEntry != resolved && liesInTrash(asEntry);
}

#if defined(Q_OS_DARWIN)

namespace {

QString homeTrashLocation() {
    return QDir::homePath() + QStringLiteral("/.Trash");
}

QStringList diskTrashNames() {
    return {QStringLiteral(".Trashes")};
}

} // namespace

std::optional<QString> moveItem(const QString& path) {
    const ProcessEnd::WholeStep step;
    if (!step.begun() || isTrashOrInside(path))
        return std::nullopt;
    QFile file(path);
    if (!file.moveToTrash())
        return std::nullopt;
    return file.fileName();
}

#else

// The freedesktop.org Trash, written here rather than through QFile::moveToTrash:
// Qt 6.4 retries for ever when no info file can be made, follows a link to
// choose the Trash, refuses a dangling link and leaves the origin unencoded.

namespace {

// Every attempt ends: a move that loses this many free names in a row to other
// movers of the same name gives up. How many entries the Trash holds of that
// name does not count.
constexpr int maxTries = 100;

// A folder of a Trash, made for this user alone when missing. On a disk that
// others share it must be a real folder of this user, never a link planted there.
bool makeFolder(const QString& path, bool ownOnly) {
    const QByteArray name = native(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (ownOnly)
        return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::getuid();
    return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString homeTrashLocation() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + QStringLiteral("/Trash");
}

QStringList diskTrashNames() {
    return {QStringLiteral(".Trash"), QStringLiteral(".Trash-") + QString::number(::getuid())};
}

QString homeTrash() {
    const QString trash = homeTrashLocation();
    if (trash.isEmpty() || !QDir().mkpath(QFileInfo(trash).path()))
        return {};
    return makeFolder(trash, false) ? trash : QString();
}

// The Trash at the top of another disk: a shared ".Trash" with the sticky bit
// holds one folder per user, else the user has a ".Trash-<uid>" of their own.
QString diskTrash(const QString& top) {
    const QString uid = QString::number(::getuid());
    const QString shared = QDir(top).filePath(QStringLiteral(".Trash"));
    struct stat st;
    if (::lstat(native(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX) != 0) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (makeFolder(own, true))
            return own;
    }
    const QString own = QDir(top).filePath(QStringLiteral(".Trash-") + uid);
    return makeFolder(own, true) ? own : QString();
}

struct Place {
    QString trash;
    QString origin; // as the info file records it
};

std::optional<Place> placeFor(const QString& absolute) {
    const QString parent = QFileInfo(absolute).path();
    struct stat folder;
    if (::stat(native(parent).constData(), &folder) != 0)
        return std::nullopt;
    const QString home = homeTrash();
    struct stat trash;
    if (!home.isEmpty() && ::stat(native(home).constData(), &trash) == 0 &&
        trash.st_dev == folder.st_dev)
        return Place{home, absolute};
    // Another file system: its own Trash, with the origin relative to its top.
    const QString real =
        QFileInfo(parent).canonicalFilePath() + QLatin1Char('/') + QFileInfo(absolute).fileName();
    const QString top = QStorageInfo(parent).rootPath();
    const QString topFolder = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (!top.isEmpty() && real.startsWith(topFolder)) {
        const QString own = diskTrash(top);
        if (!own.isEmpty())
            return Place{own, real.mid(topFolder.size())};
    }
    // No Trash of its own: the home Trash, whose rename then refuses to cross
    // file systems. A copy is never made in its place.
    if (home.isEmpty())
        return std::nullopt;
    return Place{home, absolute};
}

QByteArray infoText(const QString& origin) {
    return "[Trash Info]\nPath=" + native(origin).toPercentEncoding("/") + "\nDeletionDate=" +
           QDateTime::currentDateTime()
               .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
               .toLatin1() +
           "\n";
}

constexpr qsizetype infoSuffixBytes = sizeof(".trashinfo") - 1;

// The longest entry name that both folders take with ".trashinfo" added.
qsizetype entryRoom(const QString& files, const QString& info) {
    long nameMax = 255;
    for (const QString& folder : {files, info}) {
        const long limit = ::pathconf(native(folder).constData(), _PC_NAME_MAX);
        if (limit > 0)
            nameMax = std::min(nameMax, limit);
    }
    return qsizetype(nameMax) - infoSuffixBytes;
}

// The longest start of `text` within `bytes` bytes of UTF-8 that ends between
// two user-perceived characters, or, when the first is longer than that,
// between two code points.
QString startWithin(const QString& text, qsizetype bytes) {
    const auto fill = [&](auto nextEnd) {
        qsizetype end = 0;
        qsizetype used = 0;
        while (end < text.size()) {
            const qsizetype next = nextEnd(end);
            used += QStringView(text).sliced(end, next - end).toUtf8().size();
            if (used > bytes)
                break;
            end = next;
        }
        return end;
    };
    TextUnits::CharacterWalker walker(text);
    qsizetype end = fill([&](qsizetype at) { return walker.characterEnd(at); });
    if (end == 0)
        end = fill(
            [&](qsizetype at) { return TextUnits::partsAPair(text, at + 1) ? at + 2 : at + 1; });
    return text.left(end);
}

// The entry's name for the `n`th try: a clash adds ".<n>", and a name that
// leaves no room for the info file's is cut short. The Trash needs no more
// than the entry and its info file sharing one name; the info file keeps the
// whole original path.
QString entryName(const QString& name, qint64 n, qsizetype room) {
    const QString suffix = n == 1 ? QString() : QLatin1Char('.') + QString::number(n);
    const qsizetype bytes = room - suffix.size();
    return (native(name).size() <= bytes ? name : startWithin(name, bytes)) + suffix;
}

bool nameTaken(const QString& files, const QString& info, const QString& entry) {
    struct stat st;
    return ::lstat(
               native(info + QLatin1Char('/') + entry + QStringLiteral(".trashinfo")).constData(),
               &st) == 0 ||
           ::lstat(native(files + QLatin1Char('/') + entry).constData(), &st) == 0;
}

// The number of a free name after the `n`th, which is taken. The numbers in
// use mostly run on without a gap, so the search strides ahead, doubling its
// stride, to a free one and then halves back to just past the last taken:
// a Trash holding k entries of the name costs some 2 log2 k lookups, not k.
qint64 freeNumberAfter(const QString& files, const QString& info, const QString& name, qint64 n,
                       qsizetype room) {
    const auto taken = [&](qint64 k) { return nameTaken(files, info, entryName(name, k, room)); };
    qint64 low = n; // taken
    qint64 high = n + 1;
    for (qint64 stride = 1; taken(high); stride *= 2) {
        low = high;
        if (high > std::numeric_limits<qint64>::max() - 2 * stride)
            return high + 1; // only a file system that claims every name gets here
        high += 2 * stride;
    }
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        (taken(middle) ? low : high) = middle;
    }
    return high;
}

// Never replaces what stands at `to`: a clash fails with EEXIST.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

} // namespace

std::optional<QString> moveItem(const QString& path) {
    // The process does not end between the info file and the entry's move, and
    // once it is ending no move begins.
    const ProcessEnd::WholeStep step;
    if (!step.begun() || path.isEmpty())
        return std::nullopt;
    // No trailing "/": it would make the calls below follow a link to its target.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QString name = QFileInfo(absolute).fileName();
    struct stat item;
    if (name.isEmpty() || ::lstat(native(absolute).constData(), &item) != 0 ||
        isTrashOrInside(absolute))
        return std::nullopt;
    const std::optional<Place> place = placeFor(absolute);
    if (!place)
        return std::nullopt;
    const QString files = place->trash + QStringLiteral("/files");
    const QString info = place->trash + QStringLiteral("/info");
    if (!makeFolder(files, false) || !makeFolder(info, false))
        return std::nullopt;

    const QByteArray text = infoText(place->origin);
    const qsizetype room = entryRoom(files, info);
    // Each clash goes on at the next free name found, not the next number.
    for (qint64 n = 1, tries = 0; tries < maxTries;
         n = freeNumberAfter(files, info, name, n, room), ++tries) {
        const QString entry = entryName(name, n, room);
        // The info file is claimed first, so two moves of one name never meet.
        const QByteArray infoFile =
            native(info + QLatin1Char('/') + entry + QStringLiteral(".trashinfo"));
        const int fd = ::open(infoFile.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = FileDescriptor::writeAll(fd, text.constData(), text.size());
        if (::close(fd) != 0 || !written) {
            ::unlink(infoFile.constData());
            return std::nullopt;
        }
        const QString target = files + QLatin1Char('/') + entry;
        if (renameNoReplace(native(absolute), native(target)) == 0)
            return target;
        const int error = errno;
        ::unlink(infoFile.constData());
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

#endif

} // namespace Trash
