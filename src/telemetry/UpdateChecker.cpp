#include "telemetry/UpdateChecker.h"

#include "platform/CappedReply.h"
#include "platform/Clock.h"
#include "platform/DecimalText.h"
#include "platform/DevLog.h"
#include "platform/NetworkErrorText.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/MakerAddresses.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <array>
#include <cmath>

namespace {

const QString kAutoCheckKey = QStringLiteral("updateAutoCheck");
const QString kLastCheckKey = QStringLiteral("updateLastCheckAt");

// The feed is a few hundred bytes; no real one comes near this.
constexpr qint64 kFeedCap = 16 * CappedReply::kMiB;

// A kind's numeric value is its index here, so the order must match the enumerators of
// State::Kind; toString() and fromString() both rely on it.
constexpr std::array<const char*, 5> kKindNames{"available", "failed", "idle", "checking",
                                                "upToDate"};

// A required text field: absent or of another type fails the whole document.
bool readText(const QJsonObject& object, const char* key, QString& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// An optional text field: absent or null is fine, another type is not.
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Empty parts and parts that are not numbers are left out, and later ones move up: "1..2" gives
// [1, 2].
QList<qint64> versionNumbers(const QString& version) {
    QList<qint64> numbers;
    for (const QString& part : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (const auto number = DecimalText::toInteger(part))
            numbers.append(*number);
    }
    return numbers;
}

double nowSeconds() {
    return double(Clock::now().toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// All or nothing: one missing or wrongly typed required field, or a wrongly typed optional one,
// rejects the document. Unknown fields are ignored.
std::optional<UpdateChecker::Info> UpdateChecker::Info::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Info info;
    const QJsonValue build = object.value(QLatin1String("build"));
    const double number = build.toDouble();
    // 12 and 12.0 pass, while 12.5, "12" and a missing field fail. The limit lies just below 2^63,
    // about 9.223e18, so the cast to qint64 is always defined.
    if (!build.isDouble() || std::trunc(number) != number || std::abs(number) >= 9.2e18)
        return std::nullopt;
    info.build = qint64(number);
    if (!readText(object, "version", info.version) || !readText(object, "url", info.url) ||
        !readOptionalText(object, "notes", info.notes) ||
        !readOptionalText(object, "publishedAt", info.publishedAt) ||
        !readOptionalText(object, "minOS", info.minOS))
        return std::nullopt;
    return info;
}

QString UpdateChecker::State::toString(Kind kind) {
    return QLatin1String(kKindNames[std::size_t(kind)]);
}

std::optional<UpdateChecker::State::Kind> UpdateChecker::State::fromString(const QString& text) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (text == QLatin1String(kKindNames[i]))
            return Kind(i);
    }
    return std::nullopt;
}

UpdateChecker::UpdateChecker(const QUrl& manifest, std::chrono::milliseconds launchDelay,
                             std::chrono::milliseconds requestTimeout,
                             std::chrono::milliseconds checkDeadline, QObject* parent)
    : QObject(parent), m_manifest(manifest), m_launchDelay(launchDelay),
      m_requestTimeout(requestTimeout), m_checkDeadline(checkDeadline) {}

UpdateChecker::~UpdateChecker() = default;

UpdateChecker& UpdateChecker::shared() {
    // Never destroyed: a request still running at exit must not outlive its owner.
    static UpdateChecker* const instance = [] {
        auto* checker = new UpdateChecker;
        // The first caller may be on any thread, but timers and replies need a thread with an
        // event loop, so the new object moves to the application's. This works because an object
        // may be moved away by the thread it currently belongs to.
        if (QCoreApplication* app = QCoreApplication::instance())
            checker->moveToThread(app->thread());
        return checker;
    }();
    return *instance;
}

QUrl UpdateChecker::manifestURL() {
    return QUrl(QLatin1String(MakerAddresses::kDistribution) +
                QStringLiteral("/ov/latest-mac.json"));
}

bool UpdateChecker::autoCheck() {
    return UserDefaults::boolean(kAutoCheckKey).value_or(true);
}

QString UpdateChecker::currentVersion() {
    const QString version = SystemInfo::appVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

// An unreadable build number counts as 0, so with equal versions an offered build of 1 or more is
// newer.
qint64 UpdateChecker::currentBuild() {
    return DecimalText::toInteger(SystemInfo::buildNumber()).value_or(0);
}

// Compares number by number from the left, and the first difference decides: 1.10 is newer than
// 1.9 because 10 > 9. Missing places count as 0, so 1.2 equals 1.2.0, and then the build number
// decides.
bool UpdateChecker::isNewer(const Info& info, const QString& runningVersion, qint64 runningBuild) {
    const QList<qint64> running = versionNumbers(runningVersion);
    const QList<qint64> offered = versionNumbers(info.version);
    for (qsizetype i = 0; i < std::max(running.size(), offered.size()); ++i) {
        const qint64 a = running.value(i, 0);
        const qint64 b = offered.value(i, 0);
        if (a != b)
            return b > a;
    }
    return runningBuild < info.build;
}

void UpdateChecker::checkOnLaunch() {
    if (!autoCheck())
        return;
    const double last = UserDefaults::number(kLastCheckKey).value_or(0);
    // 0 stands for no check so far. finish() stores the time only after a readable answer, so a
    // failed check does not hold back the one at the next launch.
    if (last > 0 && nowSeconds() - last < kCheckInterval)
        return;
    // Passing this object as context cancels the call if the object is destroyed during the delay.
    QTimer::singleShot(m_launchDelay, this, [this] { check(false); });
}

void UpdateChecker::check(bool manual) {
    if (m_state.kind == State::Kind::checking)
        return;
    setState(State::checking());
    Analytics::shared().track(
        QStringLiteral("update_check"),
        {{QStringLiteral("manual"), manual ? QStringLiteral("1") : QStringLiteral("0")}});

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_manifest);
    request.setTransferTimeout(int(m_requestTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    auto* body = new CappedReply(*reply, kFeedCap);
    body->setParent(reply);
    // Ends the reply as the transfer time limit does, as cancelled.
    QTimer::singleShot(m_checkDeadline, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, manual] {
        reply->deleteLater();
        finish(*reply, *body, manual);
    });
}

void UpdateChecker::finish(QNetworkReply& reply, CappedReply& body, bool manual) {
    QString failure;
    std::optional<Info> info;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray json = body.body();
    if (const std::optional<QString> tooMuch = body.failure()) {
        failure = *tooMuch + QStringLiteral("。");
    } else if (status.isValid() && status.toInt() != 200) {
        failure = QStringLiteral("服务器返回了无效的响应（HTTP %1）").arg(status.toInt());
    } else if (reply.error() != QNetworkReply::NoError) {
        // Qt's own texts are English; the time limits end a reply as cancelled.
        failure = NetworkErrorText::describe(reply.error());
    } else if (!status.isValid()) {
        failure = QStringLiteral("服务器返回了无效的响应");
    } else {
        info = Info::fromJson(json);
        if (!info)
            failure = QStringLiteral("未能读取数据，因为它的格式不正确。");
    }

    if (!info) {
        setState(manual ? State::failed(failure) : State::idle());
        return;
    }

    UserDefaults::setValue(kLastCheckKey, nowSeconds());
    m_latest = info;
    Q_EMIT latestChanged();
    if (isNewer(*info, currentVersion(), currentBuild())) {
        setState(State::available(*info));
        Analytics::shared().track(QStringLiteral("update_found"),
                                  {{QStringLiteral("latest"), info->version}});
        if (!manual)
            DevLog::write(QStringLiteral("update available: ") + info->version);
    } else {
        setState(State::upToDate());
    }
}

// Does nothing until a check has succeeded and an opener has been set.
void UpdateChecker::openDownload() {
    if (!m_latest || !m_opener)
        return;
    const QUrl url(m_latest->url, QUrl::StrictMode);
    // The address comes from the network: only a web page is ever handed to the desktop.
    const QString scheme = url.scheme().toLower();
    // A file: or mailto: address, or one without a host, is dropped without a message.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    m_opener(url);
}

void UpdateChecker::setUrlOpener(UrlOpener opener) {
    m_opener = std::move(opener);
}

// The new value is in place before the signal, so slots read the current state; setting an equal
// state sends no signal.
void UpdateChecker::setState(const State& state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}
