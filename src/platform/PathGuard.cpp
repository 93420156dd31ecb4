#include "platform/PathGuard.h"

#include <QDir>
#include <QFileInfo>

namespace PathGuard {

QString normalized(const QString& path) {
    const QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Resolve links on the longest part of the path that exists, then append the rest.
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty() && existing != QLatin1String("/") && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    if (canonical == QLatin1String("/") && !rest.isEmpty())
        return rest;
    return canonical + rest;
}

bool isRootOrHomeOrAbove(const QString& path) {
    // An empty path would mean the working folder to most file calls.
    if (path.isEmpty())
        return true;
    const QString target = normalized(path);
    if (target.isEmpty() || target == QLatin1String("/"))
        return true;
    const QString home = normalized(QDir::homePath());
    return home == target || home.startsWith(target + QLatin1Char('/'));
}

} // namespace PathGuard
