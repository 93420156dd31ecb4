#include "platform/UserDefaults.h"

#include "platform/StoredFile.h"

#include <QSet>
#include <QSettings>

#include <cmath>
#include <functional>
#include <mutex>

namespace UserDefaults {

namespace {

std::mutex g_unreadMutex;
QSet<QString> g_unread;

// Qt tells that it could not parse the settings file only to the first settings
// object that reads that version of it; the next ones share what was parsed and
// report nothing, and the next write drops every line it could not parse. So the
// file is remembered as unread from any reading until a write replaces it.
void noteStatus(const QSettings& settings) {
    if (settings.status() == QSettings::NoError)
        return;
    std::lock_guard lock(g_unreadMutex);
    g_unread.insert(settings.fileName());
}

bool wasUnread(const QString& file) {
    std::lock_guard lock(g_unreadMutex);
    return g_unread.contains(file);
}

void forgetUnread(const QString& file) {
    std::lock_guard lock(g_unreadMutex);
    g_unread.remove(file);
}

QVariant stored(const QString& key) {
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
    noteStatus(settings);
    return settings.value(key);
}

void change(const std::function<void(QSettings&)>& apply) {
    QString file;
    {
        QSettings reading(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        noteStatus(reading);
        file = reading.fileName();
    }
    StoredFile::replace(file, wasUnread(file), [&] {
        // A fresh object: an error status stays with the object that saw it, and
        // would hide whether this write went through.
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        if (settings.status() != QSettings::NoError) {
            // Changed into something unreadable since: not written over unkept.
            noteStatus(settings);
            return false;
        }
        apply(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError)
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
