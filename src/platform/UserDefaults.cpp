#include "platform/UserDefaults.h"

#include "platform/FileErrorText.h"
#include "platform/RegularFile.h"
#include "platform/ReplaceFile.h"
#include "platform/StoredFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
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

// Where QSettings keeps organisation and application "Orvane" here. Named
// alone, so that only this file is read: not the organisation's and system's
// files QSettings would read besides, each of which could be a FIFO.
QString storePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvane/Orvane.conf");
}

QSettings store() {
    return QSettings(storePath(), QSettings::NativeFormat);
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
    if (RegularFile::isSomethingElse(storePath()))
        return {};
    QSettings settings = store();
    noteStatus(settings);
    return settings.value(key);
}

// Read back as text (a Boolean comes back as "true"), so a value compares
// equal to what a parse of it gives.
bool sameSetting(const QVariant& written, const QVariant& read) {
    return written == read ||
           (written.canConvert<QString>() && read.typeId() == QMetaType::QString &&
            written.toString() == read.toString());
}

// Qt puts its settings file in place without telling a write that failed: on a
// full disk the file it leaves is empty. So Qt writes the new store into a
// scratch file, whose bytes are parsed again under a name Qt has not read
// before; only bytes that give every setting back are the new store.
std::optional<QByteArray> rendered(QSettings& current,
                                   const std::function<void(QSettings&)>& apply) {
    const QString folder = QFileInfo(current.fileName()).absolutePath();
    const QTemporaryDir scratch(folder + QStringLiteral("/.Orvane.conf-XXXXXX"));
    if (!scratch.isValid())
        return std::nullopt;
    const QString draftPath = scratch.filePath(QStringLiteral("draft.conf"));
    QHash<QString, QVariant> expected;
    {
        QSettings draft(draftPath, QSettings::IniFormat);
        for (const QString& key : current.allKeys())
            draft.setValue(key, current.value(key));
        apply(draft);
        draft.sync();
        if (draft.status() != QSettings::NoError)
            return std::nullopt;
        for (const QString& key : draft.allKeys())
            expected.insert(key, draft.value(key));
    }
    // Qt makes no file for a store with nothing in it.
    const std::optional<QByteArray> bytes =
        QFileInfo::exists(draftPath) ? RegularFile::read(draftPath) : QByteArray();
    const QString checkPath = scratch.filePath(QStringLiteral("check.conf"));
    if (!bytes || !ReplaceFile::write(checkPath, *bytes, ReplaceFile::Links::replaced))
        return std::nullopt;
    const QSettings check(checkPath, QSettings::IniFormat);
    if (!parsedWhole(check) || check.allKeys().size() != expected.size())
        return std::nullopt;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!sameSetting(it.value(), check.value(it.key())))
            return std::nullopt;
    }
    return bytes;
}

qint64 milliseconds(time_t seconds, long nanoseconds) {
    return qint64(seconds) * 1000 + nanoseconds / 1'000'000;
}

// Qt tells a file it has read before by its size and modification time in
// milliseconds, and a disk may keep whole seconds only (or two). Each version
// written here is dated after the one it replaced, so that it is never taken for
// one Qt has read already.
void dateAfter(const QString& file, const std::optional<Version>& replaced) {
    if (!replaced)
        return;
    const qint64 before = milliseconds(replaced->modifiedSeconds, replaced->modifiedNanoseconds);
    for (const qint64 step : {1, 1000, 2000}) {
        const std::optional<Version> written = versionOf(file);
        if (!written ||
            milliseconds(written->modifiedSeconds, written->modifiedNanoseconds) > before)
            return;
        const qint64 later = before + step;
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {time_t(later / 1000), long(later % 1000) * 1'000'000}};
        if (::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) != 0)
            return;
    }
}

ReplaceFile::Result writeStore(const QString& file, const std::function<void(QSettings&)>& apply) {
    // A fresh object: an error status stays with the object that saw it.
    QSettings settings = store();
    if (!parsedWhole(settings)) {
        // Changed into something unreadable since: not written over unkept.
        noteStatus(settings);
        return {false, QStringLiteral("设置文件无法读取。")};
    }
    const std::optional<QByteArray> bytes = rendered(settings, apply);
    if (!bytes)
        return {false, FileErrorText::describe(file, QFileDevice::WriteError)};
    const std::optional<Version> replaced = versionOf(file);
    const ReplaceFile::Result written =
        ReplaceFile::write(file, *bytes, ReplaceFile::Links::followed);
    if (written) {
        dateAfter(file, replaced);
        forgetUnread(file);
    }
    return written;
}

// Held from the read to the rename, under the lock file Qt's own settings take
// for theirs: a second writer meanwhile (another thread, another instance of
// the application) would otherwise be written over with the store as it was.
std::mutex g_writeMutex;
constexpr int kLockMilliseconds = 10000;

bool change(const std::function<void(QSettings&)>& apply) {
    const QString file = storePath();
    if (RegularFile::isSomethingElse(file))
        return false;
    const std::lock_guard writing(g_writeMutex);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockMilliseconds))
        return false;
    {
        QSettings reading = store();
        noteStatus(reading);
    }
    return StoredFile::replace(file, wasUnread(file), [&] { return writeStore(file, apply); }).ok;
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
    // An absent key gives an invalid variant, which fails this test too. Where the store is
    // text-based, a saved Boolean or number arrives as a string and is returned as text.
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

bool setValue(const QString& key, const QVariant& value) {
    return change([&](QSettings& settings) { settings.setValue(key, value); });
}

bool remove(const QString& key) {
    return change([&](QSettings& settings) { settings.remove(key); });
}

} // namespace UserDefaults
