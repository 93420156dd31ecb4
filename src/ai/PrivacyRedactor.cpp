/*
 * Rewrites paths so that home folders show as "~". path() treats its argument as one path and
 * shortens it by components, while text() searches running text, first for the current home
 * through replaceHome(), then for a name below each root from homeRoots().
 */
#include "ai/PrivacyRedactor.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace PrivacyRedactor {

namespace {

// The folders that hold users' homes: macOS's everywhere (texts often come from
// a Mac), and Linux's own beside it.
QStringList homeRoots() {
#if defined(Q_OS_MACOS)
    return {QStringLiteral("/Users/")};
#else
    return {QStringLiteral("/Users/"), QStringLiteral("/home/")};
#endif
}

bool isNameCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-');
}

// Whether the name goes on at `at`, so "/home/al" is not found in "/home/alice"
// or "/home/al.old", while a full stop after it ends a sentence.
bool continuesName(const QString& text, qsizetype at) {
    if (at >= text.size())
        return false;
    if (isNameCharacter(text.at(at)))
        return true;
    return text.at(at) == QLatin1Char('.') && at + 1 < text.size() &&
           isNameCharacter(text.at(at + 1));
}

// `home` must not be empty: an empty string is found at every position, so `from` would never
// advance. text() checks this before calling.
QString replaceHome(const QString& text, const QString& home) {
    QString out;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(home, from);
        if (found < 0)
            break;
        const qsizetype end = found + home.size();
        if (continuesName(text, end)) {
            // A longer name is copied unchanged, prefix included; text() still matches it as
            // another home if it lies below one of the roots.
            out += QStringView(text).mid(from, end - from);
        } else {
            out += QStringView(text).mid(from, found - from);
            out += QLatin1Char('~');
        }
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString path(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString home = QDir::homePath();
    if (trimmed == home)
        return QStringLiteral("~");

    const QString homePrefix = home + QLatin1Char('/');
    // The slash in the prefix keeps "/home/alice" from counting as below "/home/al".
    const bool underHome = trimmed.startsWith(homePrefix);
    const QString rest = underHome ? trimmed.mid(homePrefix.size()) : trimmed;

    QStringList components = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return underHome ? QStringLiteral("~") : QString();
    // Three components stay as they are; from four on, the first and the last two remain, so
    // "~/a/b/c/d" becomes "~/a/…/c/d". The "~" is not counted.
    if (components.size() > 3)
        components = {components.first(), QStringLiteral("\u2026"),
                      components.at(components.size() - 2), components.last()};
    const QString joined = components.join(QLatin1Char('/'));
    return underHome ? QStringLiteral("~/") + joined : joined;
}

QString text(const QString& text) {
    QString out = text;
    const QString home = QDir::homePath();
    // A home of "/" would turn every slash into "~".
    if (!home.isEmpty() && home != QLatin1String("/"))
        out = replaceHome(out, home);

    for (const QString& root : homeRoots()) {
        // The name runs to the next slash, blank or quote, so "/Users/bob.old/x" becomes "~/x" and
        // a closing quote stays in place.
        const QRegularExpression otherHome(QRegularExpression::escape(root) +
                                               QStringLiteral("[^/\\s\"'`]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
        if (otherHome.isValid())
            out.replace(otherHome, QStringLiteral("~"));
    }

    // One pass does not rescan what it has replaced: "~/~/~" first becomes "~/~" and needs a
    // second pass to become "~".
    while (out.contains(QLatin1String("~/~")))
        out.replace(QLatin1String("~/~"), QLatin1String("~"));
    return out;
}

} // namespace PrivacyRedactor
