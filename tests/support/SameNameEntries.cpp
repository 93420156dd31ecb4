/*
 * Fills a Trash folder with numbered entries, each an empty file under "files" and a matching
 * ".trashinfo" under "info". It stops at the first failure and leaves what it has already written.
 */
#include "SameNameEntries.h"

#include <QDir>
#include <QFile>

namespace SameNameEntries {

bool plant(const QString& trash, const QString& name, int count,
           const std::function<QString(int n)>& origin) {
    const QString files = trash + QStringLiteral("/files/");
    const QString info = trash + QStringLiteral("/info/");
    if (!QDir().mkpath(files) || !QDir().mkpath(info))
        return false;
    for (int n = 1; n <= count; ++n) {
        // The first entry has no number: for "a" and a count of 3 the names are a, a.2 and a.3.
        const QString entry = n == 1 ? name : name + QLatin1Char('.') + QString::number(n);
        QFile file(files + entry);
        QFile infoFile(info + entry + QStringLiteral(".trashinfo"));
        if (!file.open(QIODevice::WriteOnly) || !infoFile.open(QIODevice::WriteOnly))
            return false;
        // Slashes stay as they are and other special bytes are encoded: "/x/my file" becomes
        // "/x/my%20file".
        const QByteArray text =
            "[Trash Info]\nPath=" + QFile::encodeName(origin(n)).toPercentEncoding("/") +
            "\nDeletionDate=2024-05-01T10:00:00\n";
        if (infoFile.write(text) != text.size())
            return false;
    }
    return true;
}

} // namespace SameNameEntries
