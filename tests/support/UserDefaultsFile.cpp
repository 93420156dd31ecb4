/*
 * Reads and overwrites the QSettings file directly, asking QSettings itself for the path so that
 * both use the same file.
 */
#include "UserDefaultsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace UserDefaultsFile {

QString path() {
    return QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).fileName();
}

QByteArray read() {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QByteArray& bytes) {
    static int written = 0;
    QDir().mkpath(QFileInfo(path()).path());
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(bytes);
    // The counter moves each successful write one second on, 00:00:01 and then 00:00:02, so even
    // writes of equal size differ in time.
    file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)).addSecs(++written),
                     QFileDevice::FileModificationTime);
}

} // namespace UserDefaultsFile
