#pragma once

#include "telemetry/AnalyticsBackend.h"

#include <QMap>
#include <QUrl>

// Posts each batch as one JSON document to the upload endpoint.
class HTTPBackend final : public AnalyticsBackend {
public:
    using Headers = QMap<QString, QString>;

    HTTPBackend(const QUrl& endpoint, const Headers& headers);

    QString id() const override { return QStringLiteral("http"); }
    const QUrl& endpoint() const { return m_endpoint; }
    const Headers& headers() const { return m_headers; }

    // Waits for the answer at most kTimeLimitMs, and ends early when the calling
    // thread is told to quit. Any answer but 2xx is a failure; redirects are not
    // followed, since the batch is meant for this endpoint only.
    DeliveryResult deliver(const QList<AnalyticsEvent>& events) const override;

    // The request body: {"app":"Orvane","events":[...]} with slashes escaped.
    static QByteArray envelope(const QList<AnalyticsEvent>& events);

    static constexpr int kTimeLimitMs = 15'000;

private:
    QUrl m_endpoint;
    Headers m_headers;
};
