#pragma once

#include "telemetry/AnalyticsEvent.h"

#include <QList>
#include <QString>

// The outcome of one delivery; `error` describes what went wrong.
struct DeliveryResult {
    bool ok = true;
    QString error;

    bool operator==(const DeliveryResult&) const = default;

    static DeliveryResult failure(const QString& error) { return {false, error}; }
};

// A sink for batches of usage events. Delivering blocks the calling thread.
class AnalyticsBackend {
public:
    virtual ~AnalyticsBackend() = default;

    virtual QString id() const = 0;
    virtual DeliveryResult deliver(const QList<AnalyticsEvent>& events) const = 0;
};
