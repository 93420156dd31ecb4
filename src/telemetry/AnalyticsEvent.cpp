/*
 * Converts a usage event to and from a JSON object and formats it as a readable line. fromJson()
 * accepts only an event it can read completely, and its range check on the time is what lets
 * textLine() cast that time to an integer.
 */
#include "telemetry/AnalyticsEvent.h"

#include "platform/OrderedJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// 2^63: the first double beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// The lower bound is included and the upper is not, since -2^63 fits the integer type and 2^63
// does not. Casting a value outside would be undefined.
bool inInt64Range(double value) {
    return std::isfinite(value) && value >= -kInt64Limit && value < kInt64Limit;
}

// Plain code-point order, independent of locale.
bool codePointLess(const QString& a, const QString& b) {
    // QString's own comparison goes by UTF-16 units, which would put an emoji, stored as
    // surrogates, before U+FF01.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

QByteArray AnalyticsEvent::toJson() const {
    QJsonObject properties;
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        properties.insert(it.key(), it.value());
    return OrderedJson::object({
        {QStringLiteral("name"), name},
        {QStringLiteral("ts"), ts},
        {QStringLiteral("props"), properties},
    });
}

std::optional<AnalyticsEvent> AnalyticsEvent::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue ts = object.value(QLatin1String("ts"));
    const QJsonValue props = object.value(QLatin1String("props"));
    if (!name.isString() || !ts.isDouble() || !props.isObject() || !inInt64Range(ts.toDouble()))
        return std::nullopt;

    AnalyticsEvent event;
    event.name = name.toString();
    event.ts = ts.toDouble();
    const QJsonObject properties = props.toObject();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        // One property that is not text rejects the whole event, not just that property.
        if (!it.value().isString())
            return std::nullopt;
        event.props.insert(it.key(), it.value().toString());
    }
    return event;
}

QString AnalyticsEvent::textLine() const {
    // The cast drops the fraction toward zero.
    QString line = QString::number(qint64(ts)) + QLatin1Char(' ') + name;
    if (props.isEmpty())
        return line;
    QStringList pairs;
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    // Sorts the joined pairs, not the keys: "a-b=1" comes before "a=1" because "-" precedes "=".
    std::sort(pairs.begin(), pairs.end(), codePointLess);
    return line + QStringLiteral(" {") + pairs.join(QLatin1Char(',')) + QLatin1Char('}');
}
