/*
 * Runs UpdateChecker against a small HTTP server inside the test program and checks the state it
 * ends in, the feed it keeps, the time it stores and the events it records. A test sets the
 * server's next response, starts a check and lets the event loop run until the state is no longer
 * "checking". Server and event record are shared by all tests, so requests are counted from a
 * starting value and events from a mark. The program can also start itself as a child that makes a
 * single check, which lets one test limit the memory of that check alone.
 */
#include "AddressLimit.h"
#include "LocalHttpServer.h"
#include "RecordedEvents.h"
#include "TestMain.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/UpdateChecker.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <cstring>

#include <unistd.h>

using Info = UpdateChecker::Info;
using Kind = UpdateChecker::State::Kind;

// Lets both types travel through QVariant, which the data columns and QFETCH need. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(UpdateChecker::State::Kind)
Q_DECLARE_METATYPE(LocalHttpServer::Response)

namespace QTest {
// Makes a failed QCOMPARE print the name of the state. Qt Test frees the returned text with
// delete[], hence the copy by qstrdup().
template <> char* toString(const UpdateChecker::State::Kind& kind) {
    return qstrdup(qPrintable(UpdateChecker::State::toString(kind)));
}
} // namespace QTest

namespace {

// In UTC, so the stored check time is the same number in any time zone.
const QDateTime kNow = QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0), Qt::UTC);
// Written by the parent when it starts the child and compared in main(); one constant keeps the
// two in step.
constexpr const char* kCheckSwitch = "--check-feed";
const QString kLastCheckKey = QStringLiteral("updateLastCheckAt");

// The extra text goes in just before the closing brace, so it must bring its own leading comma.
// The arguments are filled in one after another, so a version containing "%3" would be altered by
// a later step; "%s" and "%n" are no place markers and pass unchanged.
QByteArray feed(const QString& version, qint64 build, const QString& extra = {}) {
    return QStringLiteral("{\"version\":\"%1\",\"build\":%2,\"url\":\"https://example.org/get\"%3}")
        .arg(version)
        .arg(build)
        .arg(extra)
        .toUtf8();
}

// Collects what is written to standard error (where developer log lines go).
class StderrCapture {
public:
    // Swaps the file descriptor and not the C++ or C stream, so it catches text however it is
    // written to standard error in this process.
    StderrCapture() {
        m_file.open();
        // Text still waiting in the buffer belongs to the time before the capture and must go to
        // the old target first.
        std::fflush(stderr);
        // The duplicate is the only way back to the real standard error once dup2() has replaced
        // it.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Puts standard error back even when a failing check leaves the test before text() is called.
    ~StderrCapture() { restore(); }
    // Ends the capture as well as returning it: what is written afterwards goes to the real
    // standard error. The file is opened a second time so that reading starts at its beginning.
    QString text() {
        restore();
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll());
    }

private:
    // May be called twice, by text() and then by the destructor; the second call finds -1 and does
    // nothing.
    void restore() {
        if (m_saved < 0)
            return;
        // Flushed before the descriptor is swapped back, or the last lines would miss the file and
        // appear on the terminal.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    // Deletes the file when the capture ends, so it must live as long as text() may be called.
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// The checkers are created inside the tests and the server outside them, so each test starts with
// a fresh state but with a server that has already counted requests.
class TestUpdateChecker : public QObject {
    Q_OBJECT

private:
    LocalHttpServer m_server;
    RecordedEvents m_events;

    // checkOutcome() compares the path with the one the server received, so a change here has to
    // be made there too.
    QUrl feedUrl() const { return m_server.url(QStringLiteral("/ov/latest-mac.json")); }

    // Answers arrive through the event loop, which QTRY_VERIFY_WITH_TIMEOUT keeps running. On a
    // time-out it leaves only this helper, so callers must still compare the state themselves. The
    // 15 seconds exceed the 12-second limits used in transportFailureTexts().
    static void waitWhileChecking(const UpdateChecker& checker) {
        QTRY_VERIFY_WITH_TIMEOUT(checker.state().kind != Kind::checking, 15000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.isListening()); }
    void init() {
        Clock::setSource([] { return kNow; });
        // Several tests read meaning from a missing key: no time stored after a failure, and a
        // first check that is due at once.
        UserDefaults::remove(kLastCheckKey);
        UserDefaults::remove(QStringLiteral("updateAutoCheck"));
        // An empty body is no valid feed, so a test that forgets to set its response does not pass
        // as a successful check by accident.
        m_server.setResponse(LocalHttpServer::Response::of(200, {}));
        // Events recorded before this point are left out of sinceMark(), which gives each row a
        // list of its own.
        m_events.mark();
    }
    void cleanup() { Clock::setSource({}); }

    // Version, build and url must be there with the right JSON type. Optional fields may be absent
    // or null, but a wrong type in one of them refuses the whole feed. Unknown keys, like "extra"
    // in the first row, are ignored.
    void feedDocument_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("all fields")
            << QByteArray("{\"version\":\"1.3\",\"build\":9,\"url\":\"https://x.org/d\","
                          "\"notes\":\"<b>修复</b>\",\"publishedAt\":\"2024-05-01\","
                          "\"minOS\":\"14.0\",\"extra\":[1]}")
            << true;
        QTest::newRow("required fields only") << feed("1.3", 9) << true;
        QTest::newRow("null notes") << feed("1.3", 9, ",\"notes\":null") << true;
        QTest::newRow("build as text")
            << QByteArray("{\"version\":\"1.3\",\"build\":\"9\",\"url\":\"https://x.org/d\"}")
            << false;
        // A fraction is refused, not rounded to 9 or 10.
        QTest::newRow("fractional build")
            << QByteArray("{\"version\":\"1.3\",\"build\":9.5,\"url\":\"https://x.org/d\"}")
            << false;
        QTest::newRow("version as number")
            << QByteArray("{\"version\":1.3,\"build\":9,\"url\":\"https://x.org/d\"}") << false;
        QTest::newRow("no url") << QByteArray("{\"version\":\"1.3\",\"build\":9}") << false;
        QTest::newRow("notes as array") << feed("1.3", 9, ",\"notes\":[\"a\"]") << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
        QTest::newRow("empty body") << QByteArray() << false;
    }
    void feedDocument() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const std::optional<Info> info = Info::fromJson(json);
        // Has to come before the fields are read: if decoding failed unexpectedly, the test ends
        // here and the empty optional is not accessed.
        QCOMPARE(info.has_value(), decodes);
        // Matches only notes given as text. The rows with null or an array have another character
        // after the colon, so just the first row goes on.
        if (decodes && json.contains("notes\":\"")) {
            QCOMPARE(info->notes, QStringLiteral("<b>修复</b>")); // kept as plain text
            QCOMPARE(info->minOS, QStringLiteral("14.0"));
        }
    }

    // Versions are compared part by part as numbers, with missing parts counting as 0, and the
    // build is looked at only when the versions are equal.
    void versionComparison_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<qint64>("runningBuild");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<qint64>("offeredBuild");
        QTest::addColumn<bool>("newer");
        // "1.2" and "1.2.0" are the same, so build 8 against 7 decides. The LL suffix matters: the
        // column is qint64, and Qt Test checks at run time that a value has exactly the column's
        // type.
        QTest::newRow("same version, later build") << "1.2" << 7LL << "1.2.0" << 8LL << true;
        QTest::newRow("same version, same build") << "1.2" << 7LL << "1.2.0" << 7LL << false;
        QTest::newRow("same version, earlier build") << "1.2" << 7LL << "1.2" << 6LL << false;
        // 10 is greater than 9 although "1.10" sorts before "1.9" as text. Build 99 does not help
        // the lower version.
        QTest::newRow("numeric, not textual") << "1.10" << 1LL << "1.9" << 99LL << false;
        // The reverse case: a higher version wins even with a lower build.
        QTest::newRow("major step") << "1.99.99" << 1LL << "2" << 0LL << true;
        QTest::newRow("word part skipped") << "1.2.beta" << 7LL << "1.2" << 8LL << true;
        // With the word gone, "1.2.beta.0" becomes 1.2.0, which equals 1.2; the equal builds then
        // settle it as not newer.
        QTest::newRow("word part, same build") << "1.2.beta.0" << 7LL << "1.2" << 7LL << false;
        // "1..2" reads as 1.2. Were the empty part taken as 0, it would be 1.0.2 and the offered
        // 1.2 would be newer.
        QTest::newRow("empty parts dropped") << "1..2" << 1LL << "1.2" << 1LL << false;
        QTest::newRow("signed part") << "1.2" << 1LL << "1.+3" << 1LL << true;
        QTest::newRow("older feed") << "2.0" << 1LL << "1.9.9" << 50LL << false;
    }
    void versionComparison() {
        QFETCH(QString, running);
        QFETCH(qint64, runningBuild);
        QFETCH(QString, offered);
        QFETCH(qint64, offeredBuild);
        QFETCH(bool, newer);
        Info info;
        info.version = offered;
        info.build = offeredBuild;
        QCOMPARE(UpdateChecker::isNewer(info, running, runningBuild), newer);
    }

    void checkOutcome_data() {
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<Kind>("kind");

        using Response = LocalHttpServer::Response;
        // The feeds are made from the running version and build, so the rows stay right when the
        // application's version changes.
        const QString version = UpdateChecker::currentVersion();
        const qint64 build = UpdateChecker::currentBuild();
        const QByteArray newer = feed(version, build + 1);
        const QByteArray equal = feed(version, build);
        // Its build is a hundred higher, yet the lower version keeps it from being an update.
        const QByteArray older = feed(QStringLiteral("0.0.1"), build + 100);
        for (const bool manual : {true, false}) {
            const char* who = manual ? "manual" : "automatic";
            // A failure the user did not ask about is not shown: an automatic check goes back to
            // idle, and only a manual one ends in the failed state.
            const Kind failure = manual ? Kind::failed : Kind::idle;
            // Gives back a pointer because a lambda without a stated return type would drop the
            // reference and try to copy the row.
            const auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(
                    QStringLiteral("%1, %2").arg(QLatin1String(who), QLatin1String(name))));
            };
            *row("newer") << Response::of(200, newer) << manual << Kind::available;
            *row("equal") << Response::of(200, equal) << manual << Kind::upToDate;
            *row("older") << Response::of(200, older) << manual << Kind::upToDate;
            *row("304") << Response::of(304) << manual << failure;
            *row("500 with a feed") << Response::of(500, newer) << manual << failure;
            *row("201 with a feed") << Response::of(201, newer) << manual << failure;
            *row("no url") << Response::of(200, "{\"version\":\"9.9\",\"build\":1}") << manual
                           << failure;
            *row("wrong types") << Response::of(
                                       200, "{\"version\":\"9.9\",\"build\":\"1\",\"url\":\"x\"}")
                                << manual << failure;
            *row("not JSON") << Response::of(200, "<html>") << manual << failure;
            *row("connection closed")
                << Response::with(LocalHttpServer::Behaviour::close) << manual << failure;
        }
    }
    void checkOutcome() {
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(bool, manual);
        QFETCH(Kind, kind);
        m_server.setResponse(response);
        UpdateChecker checker(feedUrl(), std::chrono::milliseconds(0));
        // The server has already answered other tests, so only the difference counts.
        const qsizetype before = m_server.requestCount();

        checker.check(manual);
        // The state changes inside check() itself, before any network traffic. That is what lets
        // waitWhileChecking() begin right away without mistaking the first idle state for the end.
        QCOMPARE(checker.state().kind, Kind::checking);
        waitWhileChecking(checker);

        QCOMPARE(checker.state().kind, kind);
        // Qt sends the request once more when the first connection closes unanswered.
        QVERIFY(m_server.requestCount() > before);
        const LocalHttpServer::Request request = m_server.requests().constLast();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/ov/latest-mac.json"));

        const bool succeeded = kind == Kind::available || kind == Kind::upToDate;
        // The feed is kept when it offers nothing new as well, not only when an update is found.
        QCOMPARE(checker.latest().has_value(), succeeded);
        // A failed check stores no time, so it does not use up the daily check: with no time
        // stored, the next launch checks again.
        QCOMPARE(UserDefaults::number(kLastCheckKey).has_value(), succeeded);
        if (succeeded)
            QCOMPARE(*UserDefaults::number(kLastCheckKey), double(kNow.toSecsSinceEpoch()));
        // The state carries the same feed that latest() returns, so the two cannot disagree about
        // what was found.
        if (kind == Kind::available)
            QCOMPARE(checker.state(), UpdateChecker::State::available(*checker.latest()));
        if (kind == Kind::failed)
            QVERIFY(!checker.state().message.isEmpty());

        // The check is recorded when it starts, so this event is there even for the rows that
        // fail. Only a newer feed adds the second one.
        QStringList expected{manual ? QStringLiteral("update_check {manual=1}")
                                    : QStringLiteral("update_check {manual=0}")};
        if (kind == Kind::available)
            expected << QStringLiteral("update_found {latest=%1}").arg(checker.latest()->version);
        QCOMPARE(m_events.sinceMark(), expected);
    }

    // A failed check the user asked for says what went wrong in Chinese.
    void transportFailureTexts_data() {
        QTest::addColumn<QString>("address"); // empty: this test's responder
        QTest::addColumn<LocalHttpServer::Response>("response");
        QTest::addColumn<QString>("message");
        // Short only where the time-out is the failure: elsewhere a slow machine
        // must not turn the row into one.
        QTest::addColumn<int>("timeLimitMs");
        QTest::addColumn<int>("deadlineMs");
        // Rows that are not about the deadline use the checker's own value, which then has no part
        // in their outcome.
        const int deadline = int(UpdateChecker::kCheckDeadline.count());
        using Response = LocalHttpServer::Response;
        using Behaviour = LocalHttpServer::Behaviour;
        QString refused;
        {
            // The server lives only for this block. Afterwards nothing listens on the port it had,
            // so connecting to that address is refused.
            const LocalHttpServer closed;
            refused = closed.url(QStringLiteral("/ov/latest-mac.json")).toString();
        }
        QTest::newRow("connection refused")
            << refused << Response::of(200) << QStringLiteral("未能连接到服务器。") << 12000
            << deadline;
        QTest::newRow("connection reset")
            << QString() << Response::with(Behaviour::reset) << QStringLiteral("网络连接已中断。")
            << 12000 << deadline;
        QTest::newRow("connection closed unanswered")
            << QString() << Response::with(Behaviour::close) << QStringLiteral("网络连接已中断。")
            << 12000 << deadline;
        QTest::newRow("silent server") << QString() << Response::with(Behaviour::silent)
                                       << QStringLiteral("请求超时。") << 500 << deadline;
        // The filler comes in pieces of 64 KiB, so about 256 of them reach the limit of 16 MiB.
        // The body is an unfinished string: the checker has to stop by size, as no end will come.
        QTest::newRow("a feed without end")
            << QString() << Response::endless(200, "{\"notes\":\"", QByteArray(1 << 16, 'x'))
            << QStringLiteral("回复超过 16 MiB，已停止读取。") << 12000 << deadline;
        // A byte now and then keeps each wait short of its limit; the whole check
        // still ends.
        Response drip = Response::endless(200, "{", " ");
        // A piece each 100 ms keeps every wait far below the 5000 ms limit, so that limit is not
        // what ends the check. The 1500 ms deadline for the whole check does, and it is reported
        // with the same time-out message.
        drip.streamEveryMs = 100;
        QTest::newRow("a feed that drips")
            << QString() << drip << QStringLiteral("请求超时。") << 5000 << 1500;
    }
    void transportFailureTexts() {
        QFETCH(QString, address);
        QFETCH(LocalHttpServer::Response, response);
        QFETCH(QString, message);
        QFETCH(int, timeLimitMs);
        QFETCH(int, deadlineMs);
        const QUrl url = address.isEmpty() ? feedUrl() : QUrl(address);
        m_server.setResponse(response);
        UpdateChecker checker(url, std::chrono::milliseconds(0),
                              std::chrono::milliseconds(timeLimitMs),
                              std::chrono::milliseconds(deadlineMs));
        // Has to be a manual check, because an automatic one would go back to idle and leave no
        // message to compare.
        checker.check(true);
        waitWhileChecking(checker);
        QCOMPARE(checker.state().kind, Kind::failed);
        QCOMPARE(checker.state().message, message);
        QVERIFY(!checker.latest());
    }

    // In a child whose address space is capped: a feed without end is reported as
    // too long, where reading it whole would end the child with an abort.
    void feedWithoutEndUnderAnAddressLimit() {
        // The address limit is not available everywhere. A skipped test shows the reason in the
        // log, where a plain return would look like a pass.
        if (const QString reason = AddressLimit::unavailable(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_server.setResponse(
            LocalHttpServer::Response::endless(200, "{\"notes\":\"", QByteArray(1 << 16, 'x')));
        // Starts this same program again; main() sees the switch and goes to checkOnce(). The
        // server stays in the parent, so the limit affects only the process that reads the feed.
        const ChildRun run =
            AddressLimit::run(QCoreApplication::applicationFilePath(),
                              {QString::fromLatin1(kCheckSwitch), feedUrl().toString()});
        QVERIFY2(run.exitCode == 0, run.standardError.constData());
        // The single line is the state's name and its message, as checkOnce() prints them. An
        // abort for lack of memory would leave no such line.
        QCOMPARE(run.lines, QStringList{"failed 回复超过 16 MiB，已停止读取。"});
    }

    void failureKeepsTheLastFeed() {
        UpdateChecker checker(feedUrl(), std::chrono::milliseconds(0));
        m_server.setResponse(LocalHttpServer::Response::of(
            200, feed(UpdateChecker::currentVersion(), UpdateChecker::currentBuild() + 1)));
        checker.check(true);
        waitWhileChecking(checker);
        const std::optional<Info> first = checker.latest();
        QVERIFY(first);
        // Can be read without a further test, because a successful check has just stored the time.
        const double stamp = *UserDefaults::number(kLastCheckKey);

        // Moves the clock on by a minute. With the time standing still, a stamp wrongly written by
        // the failed check would equal the old one and go unnoticed.
        Clock::setSource([] { return kNow.addSecs(60); });
        m_server.setResponse(LocalHttpServer::Response::of(500));
        checker.check(true);
        waitWhileChecking(checker);
        QCOMPARE(checker.state().kind, Kind::failed);
        // The failure replaces the state but not the feed, so a download address learned earlier
        // remains available.
        QCOMPARE(checker.latest(), first);
        QCOMPARE(*UserDefaults::number(kLastCheckKey), stamp);
    }

    void secondCheckWhileCheckingDoesNothing() {
        m_server.setResponse(LocalHttpServer::Response::of(
            200, feed(UpdateChecker::currentVersion(), UpdateChecker::currentBuild())));
        UpdateChecker checker(feedUrl(), std::chrono::milliseconds(0));
        // Connected before the first check, so that the change to "checking" is counted too.
        QSignalSpy changes(&checker, &UpdateChecker::stateChanged);
        const qsizetype before = m_server.requestCount();
        checker.check(true);
        // Both further calls are dropped, not queued: they cause no request, no event and no state
        // change. The recorded event keeps the manual value of the call that started the check.
        checker.check(true);
        checker.check(false);
        waitWhileChecking(checker);
        QCOMPARE(checker.state().kind, Kind::upToDate);
        QCOMPARE(m_server.requestCount(), before + 1);
        QCOMPARE(m_events.sinceMark(), QStringList{"update_check {manual=1}"});
        QCOMPARE(changes.count(), 2); // checking, then up to date
    }

    void developerLogOnlyForAutomaticFind_data() {
        QTest::addColumn<bool>("manual");
        QTest::newRow("automatic") << false;
        QTest::newRow("manual") << true;
    }
    void developerLogOnlyForAutomaticFind() {
        QFETCH(bool, manual);
        // A version text with "%" must come out as written, never used as a format.
        const QString version = UpdateChecker::currentVersion() + QStringLiteral(".9.%s%n");
        m_server.setResponse(LocalHttpServer::Response::of(200, feed(version, 1)));
        UpdateChecker checker(feedUrl(), std::chrono::milliseconds(0));
        // Begins before the check, since the line may be written at any time until the state
        // settles.
        StderrCapture capture;
        checker.check(manual);
        waitWhileChecking(checker);
        // Also gives standard error back, so messages from the comparisons below are not swallowed
        // by the capture.
        const QString log = capture.text();
        QCOMPARE(checker.state().kind, Kind::available);
        // The line break is part of the expected text, which proves that nothing of the version
        // was cut off or replaced.
        QCOMPARE(log.contains(QStringLiteral("[OV] update available: ") + version + '\n'), !manual);
    }

    // A launch checks when automatic checks are on and at least 86400 seconds have passed since
    // the stored time. A key that is absent or of the wrong type counts as unset.
    void checkOnLaunch_data() {
        QTest::addColumn<QVariant>("autoCheck");
        QTest::addColumn<QVariant>("lastCheck");
        QTest::addColumn<bool>("checks");
        const double now = double(kNow.toSecsSinceEpoch());
        // An invalid QVariant means the key is not written at all, which the test asks with
        // isValid().
        const QVariant unset;
        QTest::newRow("never checked") << unset << unset << true;
        QTest::newRow("an hour ago") << unset << QVariant(now - 3600) << false;
        // Half a second short of a day, so the stored time must not be rounded before the
        // comparison; the next row shows that a full day is enough.
        QTest::newRow("just under a day ago") << unset << QVariant(now - 86399.5) << false;
        QTest::newRow("exactly a day ago") << unset << QVariant(now - 86400) << true;
        QTest::newRow("two days ago") << unset << QVariant(now - 2 * 86400) << true;
        QTest::newRow("stored zero") << unset << QVariant(0.0) << true;
        QTest::newRow("last check not a number") << unset << QVariant("soon") << true;
        QTest::newRow("automatic checks off") << QVariant(false) << unset << false;
        // Switching automatic checks on allows them but does not shorten the day between them.
        QTest::newRow("automatic checks on") << QVariant(true) << QVariant(now - 3600) << false;
        // A stray text is no Boolean, so the default (on) holds.
        QTest::newRow("stray text") << QVariant("no") << unset << true;
        // Also a text and not a Boolean. Converting it freely would read it as false and switch
        // the checks off.
        QTest::newRow("stray zero") << QVariant("0") << unset << true;
    }
    void checkOnLaunch() {
        QFETCH(QVariant, autoCheck);
        QFETCH(QVariant, lastCheck);
        QFETCH(bool, checks);
        if (autoCheck.isValid())
            UserDefaults::setValue(QStringLiteral("updateAutoCheck"), autoCheck);
        if (lastCheck.isValid())
            UserDefaults::setValue(kLastCheckKey, lastCheck);
        m_server.setResponse(LocalHttpServer::Response::of(
            200, feed(UpdateChecker::currentVersion(), UpdateChecker::currentBuild())));
        const qsizetype before = m_server.requestCount();
        // A short delay of 20 ms, long enough for the idle state to be seen first and short enough
        // for the wait below.
        UpdateChecker checker(feedUrl(), std::chrono::milliseconds(20));

        checker.checkOnLaunch();
        // Scheduled, not started at once.
        QCOMPARE(checker.state().kind, Kind::idle);
        if (checks) {
            QTRY_COMPARE(checker.state().kind, Kind::upToDate);
            QCOMPARE(m_server.requestCount(), before + 1);
            // The check made at launch is recorded as automatic, although nothing here says so
            // directly.
            QCOMPARE(m_events.sinceMark(), QStringList{"update_check {manual=0}"});
        } else {
            // Ten times the delay, so a check that was scheduled by mistake would have started by
            // now. Waiting also keeps the event loop running, without which no timer would fire.
            QTest::qWait(200);
            QCOMPARE(checker.state().kind, Kind::idle);
            QCOMPARE(m_server.requestCount(), before);
            QCOMPARE(m_events.sinceMark(), QStringList());
        }
    }

    // Only http and https addresses with a host are opened. The address comes from the feed, so
    // other schemes could otherwise open a local file or start another program.
    void openDownload_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/Orvane-2.0.dmg" << true;
        QTest::newRow("http") << "http://example.org/get" << true;
        // QUrl turns the scheme into lower case, so the spelling in the feed makes no difference.
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/get" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("mail") << "mailto:a@example.org" << false;
        QTest::newRow("custom scheme") << "x-app://run" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("not a URL") << "https://exa mple.org/%zz" << false;
        QTest::newRow("empty") << "" << false;
    }
    void openDownload() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QList<QUrl> calls;
        UpdateChecker checker(feedUrl(), std::chrono::milliseconds(0));
        // Takes the place of the system's opener, so the test starts no browser and can count the
        // calls. It holds a reference to the list, which is declared before the checker and so
        // outlives it.
        checker.setUrlOpener([&calls](const QUrl& target) {
            calls.append(target);
            return true;
        });
        checker.openDownload(); // nothing fetched yet
        QVERIFY(calls.isEmpty());

        // The address goes into the JSON unescaped, which works because no row has a quote or a
        // backslash in it.
        m_server.setResponse(LocalHttpServer::Response::of(
            200, QStringLiteral("{\"version\":\"0.0.1\",\"build\":1,\"url\":\"%1\"}")
                     .arg(url)
                     .toUtf8()));
        checker.check(true);
        waitWhileChecking(checker);
        // The feed decodes in each row, even with an unusable address: the address is judged when
        // it is opened, not when the feed is read. Opening it also does not require that an update
        // was found.
        QCOMPARE(checker.state().kind, Kind::upToDate);
        checker.openDownload();
        QCOMPARE(calls.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(calls[0], QUrl(url));
    }
};

// The child: one check the user asked for, of the feed at `address`, and its
// outcome printed as the state's name and its message.
int checkOnce(int argc, char** argv, const QUrl& address) {
    // Created first and so destroyed last: the settings the check writes stay in a temporary home
    // for the whole run.
    TempHome home;
    QCoreApplication app(argc, argv);
    UpdateChecker checker(address, std::chrono::milliseconds(0));
    // Connected before the check starts. The change to "checking" must be ignored, or the program
    // would quit before any answer came.
    QObject::connect(&checker, &UpdateChecker::stateChanged, &app, [&] {
        if (checker.state().kind != Kind::checking)
            app.quit();
    });
    checker.check(true);
    // The check's own deadline ends the wait.
    app.exec();
    const UpdateChecker::State state = checker.state();
    // The parent compares this line, so its form must not change alone. The message is written as
    // UTF-8 because it is Chinese text.
    std::printf("%s %s\n", qPrintable(UpdateChecker::State::toString(state.kind)),
                state.message.toUtf8().constData());
    // Zero even when the check failed, as the outcome is in the printed line. Any other exit code
    // then means that the child itself came to grief.
    return 0;
}

// The switch has to be handled before the test framework sees the arguments, since Qt Test would
// not know it. This is why the program has a main() of its own.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kCheckSwitch) == 0)
        return checkOnce(argc, argv, QUrl(QString::fromLocal8Bit(argv[2])));
    return orvaneTestMain<TestUpdateChecker>(argc, argv);
}
#include "tst_updatechecker.moc"
