/*
 * Creates a temporary folder, points HOME and the XDG variables into it, and records the object in
 * g_instance, through which other fixtures find the current home. The destructor clears that
 * pointer and then deletes the tree.
 */
#include "TempHome.h"

#include "NativeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
TempHome* g_instance = nullptr;
}

TempHome::TempHome() : m_dir(QDir::tempPath() + QStringLiteral("/ov-home-XXXXXX")) {
    const QString home = m_dir.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    for (const char* sub : {"/.local/share", "/.config", "/.cache"})
        QDir().mkpath(home + QLatin1String(sub));
    g_instance = this;
}

TempHome::~TempHome() {
    // When a newer home has taken over the pointer, destroying the older one must leave it alone.
    if (g_instance == this)
        g_instance = nullptr;
    // Qt passes over names that are not UTF-8, so what it leaves goes by bytes.
    const QByteArray path = QFile::encodeName(m_dir.path());
    if (!m_dir.remove() && NativeFiles::exists(path))
        NativeFiles::removeTree(path);
}

QString TempHome::file(const QString& relative) const {
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString TempHome::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString full = file(relative);
    // QFile creates a file but not its folders, so "a/b/c.txt" needs "a/b" made first.
    QDir().mkpath(QFileInfo(full).path());
    QFile out(full);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes);
    return full;
}

QString TempHome::makeDir(const QString& relative) const {
    const QString full = file(relative);
    QDir().mkpath(full);
    return full;
}

TempHome* TempHome::instance() {
    return g_instance;
}
