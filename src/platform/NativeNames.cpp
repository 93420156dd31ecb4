/*
 * Reads a folder with readdir to get each name as raw bytes, then records beside its text whether
 * that text leads back to the same bytes.
 */
#include "platform/NativeNames.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>

namespace NativeNames {

QString text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool survivesText(const QByteArray& bytes) {
    // A lone byte FF decodes to U+FFFD, which encodes as EF BF BD, so the comparison fails.
    return QFile::encodeName(text(bytes)) == bytes;
}

QList<Entry> list(const QString& folder) {
    QList<Entry> entries;
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return entries;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        entries.append({text(name), survivesText(name)});
    }
    ::closedir(listing);
    return entries;
}

} // namespace NativeNames
