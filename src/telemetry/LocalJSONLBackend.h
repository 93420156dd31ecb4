#pragma once

#include "telemetry/AnalyticsBackend.h"

// Appends each batch to one JSON-lines file per day in the application folder's
// "analytics" folder, and removes what is older than 14 days there afterwards.
class LocalJSONLBackend final : public AnalyticsBackend {
public:
    QString id() const override { return QStringLiteral("local"); }

    // Appends are serialised across every instance and thread of the process.
    DeliveryResult deliver(const QList<AnalyticsEvent>& events) const override;

    // The "analytics" folder, created (with its parents) when missing.
    static QString directory();
    // Path of today's events file by the clock at the time of the call.
    static QString todayURL();

    static constexpr qint64 kKeepSeconds = 14 * 24 * 60 * 60;

private:
    static void prune();
};
