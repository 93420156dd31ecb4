/*
 * Sends a batch of events as one POST request and blocks the caller until it is answered, fails or
 * runs out of time. deliver() builds the body with envelope() and waits in a local event loop,
 * which handles other events of the calling thread meanwhile. It changes no members, and each call
 * has its own network manager.
 */
#include "telemetry/HTTPBackend.h"

#include "telemetry/AnalyticsError.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

HTTPBackend::HTTPBackend(const QUrl& endpoint, const Headers& headers)
    : m_endpoint(endpoint), m_headers(headers) {}

// Events must arrive with plain slashes: "a/b" becomes "a\/b", which parsers read as the same
// text, but an already escaped slash would gain a second backslash and change its meaning.
QByteArray HTTPBackend::envelope(const QList<AnalyticsEvent>& events) {
    QList<QByteArray> encoded;
    for (const AnalyticsEvent& event : events)
        encoded << event.toJson();
    QByteArray body = "{\"app\":\"Orvane\",\"events\":[" + encoded.join(',') + "]}";
    // Compact JSON has no "/" outside strings, so this escapes exactly the slashes in texts.
    return body.replace("/", "\\/");
}

DeliveryResult HTTPBackend::deliver(const QList<AnalyticsEvent>& events) const {
    if (events.isEmpty())
        return {};

    QNetworkRequest request(m_endpoint);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    // Set after Content-Type, so a configured header of that name replaces the default.
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    QNetworkAccessManager manager;
    // Declared after the manager and thus destroyed before it; otherwise the manager would delete
    // its child reply first and the pointer would free it again.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, envelope(events)));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(kTimeLimitMs);
    // Returns at once, or early, when the thread has been told to quit.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        reply->abort();

    // The status is judged before the error because Qt reports a 404 as both, and the status
    // decides the message here.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return DeliveryResult::failure(
            AnalyticsErrors::localizedDescription(AnalyticsError::badResponse));
    if (reply->error() != QNetworkReply::NoError)
        return DeliveryResult::failure(reply->errorString());
    if (!status.isValid())
        return DeliveryResult::failure(
            AnalyticsErrors::localizedDescription(AnalyticsError::badResponse));
    return {};
}
