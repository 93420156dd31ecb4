#include "archive/RsyncPartial.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// A partly sent file waits here, inside its own folder of the copy but under
// none of the copy's names: a later run completes it from there, and it is
// never taken for a file of an earlier archive that the copy replaces.
constexpr char kPartialFolder[] = ".orvane-partial";

bool isRealFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the tree at `root`, itself included, holds a folder named
// kPartialFolder; links are not followed, as rsync copies them as links.
bool holdsPartialFolder(const QByteArray& root) {
    if (!isRealFolder(root))
        return false;
    if (root.mid(root.lastIndexOf('/') + 1) == kPartialFolder)
        return true;
    QList<QByteArray> pending{root};
    while (!pending.isEmpty()) {
        const QByteArray folder = pending.takeLast();
        DIR* listing = ::opendir(folder.constData());
        if (!listing)
            continue;
        while (const dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = folder + '/' + name;
            const bool isFolder =
                entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isRealFolder(path));
            if (!isFolder)
                continue;
            if (name == kPartialFolder) {
                ::closedir(listing);
                return true;
            }
            pending.append(path);
        }
        ::closedir(listing);
    }
    return false;
}

} // namespace

namespace RsyncPartial {

QString option(const QString& source) {
    // rsync leaves every folder of a relative partial folder's name out of the
    // copy. Plain "--partial" sends such a folder too, and with "--backup"
    // rsync still keeps a replaced file before a partial one takes its place.
    if (holdsPartialFolder(QFile::encodeName(source)))
        return QStringLiteral("--partial");
    return QStringLiteral("--partial-dir=") + QLatin1String(kPartialFolder);
}

} // namespace RsyncPartial
