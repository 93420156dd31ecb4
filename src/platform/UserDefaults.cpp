/*
 * Reads and writes single settings, opening a QSettings object for each call. The typed readers
 * check the type of the stored variant before converting it, so a value of the wrong kind counts
 * as absent.
 */
#include "platform/UserDefaults.h"

#include <QSettings>

#include <cmath>

namespace UserDefaults {

namespace {

QVariant stored(const QString& key) {
    return QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).value(key);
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

void setValue(const QString& key, const QVariant& value) {
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).setValue(key, value);
}

void remove(const QString& key) {
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).remove(key);
}

} // namespace UserDefaults
