/*
 * Builds a Trash in one of four places by creating entries in an "Earlier" folder and moving them
 * with Trash::moveItem(), then lets a test take a picture of it or bring the entries back through
 * trash-cli. The constructor settles m_top, m_trash and m_origin for the chosen kind, and the
 * other methods work from those paths. A failed step leaves its cause in m_reason, which makes
 * ready() false, so check ready() before using the rest. Kind::home needs a living TempHome.
 */
#include "TrashWithEntries.h"

#include "FixtureTree.h"
#include "TempHome.h"
#include "TrashClient.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString fileName = QStringLiteral("earlier.txt");
const QString linkName = QStringLiteral("earlier link");
const QString linkTarget = QStringLiteral("real.txt");

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TrashWithEntries::TrashWithEntries(Kind kind) {
    const QString uid = QString::number(::getuid());
    if (kind == Kind::home) {
        m_top = TempHome::instance()->path();
        m_trash = TempHome::instance()->file(QStringLiteral(".local/share/Trash"));
        // The constructor ends by expecting the entries under their own names, which leftovers
        // from an earlier fixture could already occupy.
        QDir(m_trash).removeRecursively();
        m_origin = TempHome::instance()->file(QStringLiteral("Earlier"));
        QDir(m_origin).removeRecursively();
    } else if (kind == Kind::diskFoldingCase) {
        m_foldingDisk = std::make_unique<CaseFoldingDisk>();
        if (!m_foldingDisk->mount()) {
            m_reason = m_foldingDisk->reason();
            return;
        }
        m_top = QFileInfo(m_foldingDisk->path()).canonicalFilePath();
        m_trash = m_top + QStringLiteral("/.Trash-") + uid;
        m_origin = m_top + QStringLiteral("/Earlier");
    } else {
        m_disk = std::make_unique<TmpfsMount>();
        if (!m_disk->mount(QStringLiteral("4m"))) {
            m_reason = m_disk->reason();
            return;
        }
        // As the mount table names it.
        m_top = QFileInfo(m_disk->path()).canonicalFilePath();
        m_trash = m_top + QStringLiteral("/.Trash-") + uid;
        if (kind == Kind::diskShared) {
            const QByteArray shared = QFile::encodeName(m_top + QStringLiteral("/.Trash"));
            // mkdir() applies the umask to its mode, so chmod() sets the full 01777 afterwards.
            // The freedesktop Trash specification requires the sticky bit on a shared ".Trash".
            if (::mkdir(shared.constData(), 0777) != 0 || ::chmod(shared.constData(), 01777) != 0) {
                m_reason = QStringLiteral("no shared .Trash could be made");
                return;
            }
            // For uid 1000 this is ".Trash/1000", in place of the disk's own ".Trash-1000".
            m_trash = m_top + QStringLiteral("/.Trash/") + uid;
        }
        m_origin = m_top + QStringLiteral("/Earlier");
    }
    m_names = {fileName};
    if (kind != Kind::diskFoldingCase)
        m_names << linkName;
    QDir().mkpath(m_origin);
    QFile file(m_origin + QLatin1Char('/') + fileName);
    QFile target(m_origin + QLatin1Char('/') + linkTarget);
    // The 7 is the length of "earlier", so a short write counts as a failure. The link's target is
    // not in m_names: it stays behind in m_origin while the link itself is trashed.
    if (!file.open(QIODevice::WriteOnly) || file.write("earlier") != 7 ||
        !target.open(QIODevice::WriteOnly) ||
        (m_names.contains(linkName) &&
         !QFile::link(target.fileName(), m_origin + QLatin1Char('/') + linkName))) {
        m_reason = QStringLiteral("the entries could not be made");
        return;
    }
    // Closing writes out QFile's buffer, so the content is in the file before it is moved.
    file.close();
    for (const QString& name : m_names)
        if (Trash::moveItem(m_origin + QLatin1Char('/') + name) !=
            m_trash + QStringLiteral("/files/") + name)
            m_reason = QStringLiteral("the entries did not go to ") + m_trash;
}

QMap<QString, QString> TrashWithEntries::snapshot() const {
    QMap<QString, QString> entries;
    for (const QString& folder : {m_trash, m_origin}) {
        // Drops m_top and the slash after it: with m_top "/tmp/x" and folder "/tmp/x/Earlier",
        // mid(7) gives "Earlier". The keys therefore do not depend on the random name of a
        // temporary folder.
        const QString below = folder.mid(m_top.size() + 1) + QLatin1Char('/');
        const QMap<QString, QString> inside = FixtureTree::snapshot(folder);
        for (auto it = inside.cbegin(); it != inside.cend(); ++it)
            entries.insert(below + it.key(), it.value());
    }
    return entries;
}

std::optional<QString> TrashWithEntries::restoreAll() const {
    const auto listed = TrashClient::listedPaths();
    if (!listed)
        return QStringLiteral("trash-list did not run");
    // The listing was taken once, before the first restore, so restoring one entry does not affect
    // the check of the next.
    for (const QString& name : m_names) {
        const QString original = m_origin + QLatin1Char('/') + name;
        if (!listed->contains(original))
            return original + QStringLiteral(" is not listed: ") + listed->join(QLatin1Char('|'));
        QString output;
        if (!TrashClient::restore(original, &output))
            return original + QStringLiteral(" was not restored: ") + output;
    }
    if (contentOf(m_origin + QLatin1Char('/') + fileName) != "earlier")
        return fileName + QStringLiteral(" came back without its content");
    // symLinkTarget() returns an absolute path and the link was made with one, so the two can be
    // compared directly.
    if (m_names.contains(linkName) &&
        QFile::symLinkTarget(m_origin + QLatin1Char('/') + linkName) !=
            m_origin + QLatin1Char('/') + linkTarget)
        return linkName + QStringLiteral(" came back as something else");
    return std::nullopt;
}
