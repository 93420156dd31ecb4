#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class CappedReply;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches the update feed from the maker's distribution address and publishes
// whether a newer version exists. It never downloads anything: the user opens
// the feed's download page. Lives on the main thread.
class UpdateChecker final : public QObject {
    Q_OBJECT
    Q_PROPERTY(UpdateChecker::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<UpdateChecker::Info> latest READ latest NOTIFY latestChanged)

public:
    // The feed document. Texts are kept as plain text (the notes are never markup).
    struct Info {
        QString version;
        qint64 build = 0;
        QString url;
        std::optional<QString> notes;
        std::optional<QString> publishedAt;
        std::optional<QString> minOS;

        bool operator==(const Info&) const = default;

        // Nothing when the document is not an object, lacks "version", "build" or
        // "url", or holds a value of another type under a known key.
        static std::optional<Info> fromJson(const QByteArray& json);
    };

    struct State {
        enum class Kind { available, failed, idle, checking, upToDate };

        Kind kind = Kind::idle;
        Info info;       // available only
        QString message; // failed only

        bool operator==(const State&) const = default;

        static State available(const Info& info) { return {Kind::available, info, {}}; }
        static State failed(const QString& message) { return {Kind::failed, {}, message}; }
        static State idle() { return {}; }
        static State checking() { return {Kind::checking, {}, {}}; }
        static State upToDate() { return {Kind::upToDate, {}, {}}; }

        static QString toString(Kind kind);
        static std::optional<Kind> fromString(const QString& text);
    };

    using UrlOpener = std::function<bool(const QUrl&)>;

    static constexpr std::chrono::milliseconds kLaunchDelay{5000};
    // Each wait for more of the answer...
    static constexpr std::chrono::milliseconds kRequestTimeout{12000};
    // ...and the whole check, which a peer that sends a byte now and then would
    // otherwise keep going for ever.
    static constexpr std::chrono::milliseconds kCheckDeadline{30000};
    static constexpr double kCheckInterval = 86400; // seconds

    // A checker of its own, for tests; the application uses shared().
    explicit UpdateChecker(const QUrl& manifest = manifestURL(),
                           std::chrono::milliseconds launchDelay = kLaunchDelay,
                           std::chrono::milliseconds requestTimeout = kRequestTimeout,
                           std::chrono::milliseconds checkDeadline = kCheckDeadline,
                           QObject* parent = nullptr);
    ~UpdateChecker() override;
    Q_DISABLE_COPY_MOVE(UpdateChecker)

    // Created on first use, on the main thread.
    static UpdateChecker& shared();

    static QUrl manifestURL();
    // The "updateAutoCheck" default; true unless a Boolean false is stored.
    static bool autoCheck();
    static QString currentVersion();
    static qint64 currentBuild();
    // Whether `info` announces a later version than the running one (numeric parts
    // compared in order, missing parts as 0), or the same one with a later build.
    static bool isNewer(const Info& info, const QString& runningVersion, qint64 runningBuild);

    // Schedules an automatic check after the launch delay when checking is on and
    // no check succeeded within the last day.
    void checkOnLaunch();
    // Starts a check unless one is running; returns at once.
    void check(bool manual);
    // Opens the last feed's download page, only when it is an http or https address.
    void openDownload();
    // How addresses are opened (the desktop's default handler in the application).
    void setUrlOpener(UrlOpener opener);

    State state() const { return m_state; }
    std::optional<Info> latest() const { return m_latest; }

Q_SIGNALS:
    void stateChanged();
    void latestChanged();

private:
    void finish(QNetworkReply& reply, CappedReply& body, bool manual);
    void setState(const State& state);

    const QUrl m_manifest;
    const std::chrono::milliseconds m_launchDelay;
    const std::chrono::milliseconds m_requestTimeout;
    const std::chrono::milliseconds m_checkDeadline;
    QNetworkAccessManager* m_network = nullptr;
    UrlOpener m_opener;
    State m_state;
    std::optional<Info> m_latest;
};
