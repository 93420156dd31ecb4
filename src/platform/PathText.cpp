/*
 * Finds the last component from the text alone, without asking the file system.
 */
#include "platform/PathText.h"

namespace PathText {

QString lastComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // For "/a/b//", `end` is 4 and `slash` 2, leaving "b". Without a slash the -1 makes the
    // component start at 0.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

} // namespace PathText
