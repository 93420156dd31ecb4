/*
 * Builds a folder of awkward names and contents, and turns a folder into a map that can be
 * compared. A copy test calls make(), copies the result, and compares snapshot() of both sides.
 * Keys are relative paths, so two trees in different places give equal maps when their entries
 * match.
 */
#include "FixtureTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

namespace FixtureTree {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// The target as written in the link, not resolved.
QString linkTarget(const QString& path) {
    char buffer[4096];
    // readlink() adds no terminating zero, so the returned size sets the length. It is negative
    // when the path is not a link, which gives an empty string.
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return size < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(size)));
}

} // namespace

bool writeRandomFile(const QString& path, qint64 bytes, quint32 seed) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QRandomGenerator generator(seed);
    // One MiB is a multiple of four, so filling it as 32-bit numbers reaches every byte. The block
    // is refilled whole even when only part is written: 256 KiB takes one turn and uses the first
    // quarter. The same seed and size give the same bytes again.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0;) {
        const qint64 size = std::min<qint64>(left, block.size());
        generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (out.write(block.constData(), size) != size)
            return false;
        left -= size;
    }
    return true;
}

QString make(const QString& parent, const QString& name) {
    const QString root = parent + QLatin1Char('/') + name;
    QDir().mkpath(root + QStringLiteral("/子目录 one/空 folder"));
    writeFile(root + QStringLiteral("/说明 readme.txt"),
              QByteArray("归档测试 archive test\n").repeated(150));
    writeFile(root + QStringLiteral("/emoji 😀 file.txt"), "smile\n");
    writeFile(root + QStringLiteral("/zero length"), QByteArray());
    writeFile(root + QStringLiteral("/.DS_Store"), "finder");
    writeFile(root + QStringLiteral("/子目录 one/.DS_Store"), "finder");
    writeRandomFile(root + QStringLiteral("/子目录 one/数据 data.bin"), 256 * 1024, 7);
    // A relative target keeps the link working inside a copy of the tree.
    QFile::link(QStringLiteral("说明 readme.txt"), root + QStringLiteral("/link to readme"));
    return root;
}

QMap<QString, QString> snapshot(const QString& root, const QStringList& skipNames) {
    QMap<QString, QString> entries;
    const QDir base(root);
    // Without Hidden the ".DS_Store" files would be missing, and without System so would links
    // whose target is gone.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Drops this entry alone. The iterator still goes into a skipped folder, and what lies
        // below is listed unless its own name is skipped.
        if (skipNames.contains(info.fileName()))
            continue;
        const QString relative = base.relativeFilePath(path);
        // Asked before isDir(), which follows links and would report a link to a folder as "dir".
        if (info.isSymLink()) {
            entries.insert(relative, QStringLiteral("link:") + linkTarget(path));
        } else if (info.isDir()) {
            entries.insert(relative, QStringLiteral("dir"));
        } else {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha1);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            entries.insert(relative,
                           QStringLiteral("file:") + QString::fromLatin1(hash.result().toHex()));
        }
    }
    return entries;
}

} // namespace FixtureTree
