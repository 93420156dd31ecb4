#include "platform/UserDefaults.h"

#include "platform/StoredFile.h"

#include <QFile>
#include <QHash>
#include <QSettings>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace UserDefaults {

namespace {

// One version of the file: another file put in its place, or this one changed,
// is another version.
struct Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    bool operator==(const Version&) const = default;
};

std::optional<Version> versionOf(const QString& file) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return std::nullopt;
    return Version{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                   info.st_mtim.tv_nsec};
}

std::mutex g_unreadMutex;
QHash<QString, Version> g_unread;

QSettings store() {
    return QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
}

// Qt parses a section's lines only when a key of it is first asked for, and
// tells a line it could not parse to the object that asked: so every section is
// parsed here before the status is read.
bool parsedWhole(const QSettings& settings) {
    static_cast<void>(settings.allKeys());
    return settings.status() == QSettings::NoError;
}

// Qt tells that it could not parse the settings file only to the first settings
// object that reads that version of it; the next ones share what was parsed and
// report nothing, and the next write drops every line it could not parse. So the
// version read is remembered as unread until a write replaces it. A file
// removed, mended or put in its place since is judged afresh: Qt parses it
// again and tells the object that does.
void noteStatus(const QSettings& settings) {
    if (parsedWhole(settings))
        return;
    std::lock_guard lock(g_unreadMutex);
    if (const std::optional<Version> version = versionOf(settings.fileName()))
        g_unread.insert(settings.fileName(), *version);
}

bool wasUnread(const QString& file) {
    std::lock_guard lock(g_unreadMutex);
    const auto marked = g_unread.find(file);
    if (marked == g_unread.end())
        return false;
    if (versionOf(file) == *marked)
        return true;
    g_unread.erase(marked);
    return false;
}

void forgetUnread(const QString& file) {
    std::lock_guard lock(g_unreadMutex);
    g_unread.remove(file);
}

QVariant stored(const QString& key) {
    QSettings settings = store();
    noteStatus(settings);
    return settings.value(key);
}

void change(const std::function<void(QSettings&)>& apply) {
    QString file;
    {
        QSettings reading = store();
        noteStatus(reading);
        file = reading.fileName();
    }
    StoredFile::replace(file, wasUnread(file), [&] {
        // A fresh object: an error status stays with the object that saw it, and
        // would hide whether this write went through.
        QSettings settings = store();
        if (!parsedWhole(settings)) {
            // Changed into something unreadable since: not written over unkept.
            noteStatus(settings);
            return false;
        }
        apply(settings);
        settings.sync();
        // Only a failed write is a failure: a line parsed during the write may
        // leave a format error although the file was written.
        if (settings.status() == QSettings::AccessError)
            return false;
        forgetUnread(file);
        return true;
    });
}

} // namespace

std::optional<bool> boolean(const QString& key) {
    const QVariant value = stored(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QString> text(const QString& key) {
    const QVariant value = stored(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<double> number(const QString& key) {
    const QVariant value = stored(key);
    double result = 0;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        result = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        // Text-based stores keep numbers as text.
        result = value.toString().toDouble(&ok);
        break;
    default:
        break;
    }
    if (!ok || !std::isfinite(result))
        return std::nullopt;
    return result;
}

void setValue(const QString& key, const QVariant& value) {
    change([&](QSettings& settings) { settings.setValue(key, value); });
}

void remove(const QString& key) {
    change([&](QSettings& settings) { settings.remove(key); });
}

} // namespace UserDefaults
