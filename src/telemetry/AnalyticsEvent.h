#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// One usage event: a name, when it was recorded and a few text properties.
struct AnalyticsEvent {
    using Properties = QMap<QString, QString>;

    QString name;
    double ts = 0; // seconds since 1970, with fraction
    Properties props;

    bool operator==(const AnalyticsEvent&) const = default;

    // One compact JSON object with the keys "name", "ts" and "props"; slashes unescaped.
    QByteArray toJson() const;

    // Nothing when a key is missing or of another type, a property is not text,
    // or "ts" is not a finite number within the range of a signed 64-bit integer.
    static std::optional<AnalyticsEvent> fromJson(const QByteArray& json);

    // "<whole seconds> <name>" and, when there are properties, " {k=v,...}" sorted.
    QString textLine() const;
};
