/*
 * Exercises the analytics recorder from its pure helpers up to real uploads. The helper tests feed
 * table rows to the sanitising, bucketing, text and decoding functions. The recorder tests build
 * an Analytics object, track events, force or await a flush, then read back the day file, the
 * recent list or the requests that a local HTTP server received. All of them share one settings
 * store and one analytics folder, which init empties before each row. Behaviour that shows only at
 * process exit or on standard error is tested by running this same executable again as a child.
 */
#include "KeptCopyFiles.h"
#include "LocalHttpServer.h"
#include "TestMain.h"
#include "UserDefaultsFile.h"

#include "platform/Clock.h"
#include "platform/KeptCopies.h"
#include "platform/SystemInfo.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsError.h"
#include "telemetry/HTTPBackend.h"
#include "telemetry/LocalJSONLBackend.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using Properties = Analytics::Properties;
using Response = LocalHttpServer::Response;

// Lets a Response be stored in a test table column, as uploadStatus_data does. It stands at global
// scope because the macro specialises a Qt template there.
Q_DECLARE_METATYPE(LocalHttpServer::Response)

namespace {

// Long enough that no timer flush happens during a test unless it asks for one.
constexpr auto kNoTimer = 1h;

// Set only for children started by runChild. A test that uses a child looks at this variable
// first: if it holds the expected role it plays the child's part and returns, otherwise it acts as
// the parent.
const char* const kChildRole = "OV_ANALYTICS_TEST_CHILD";

// Writes a setting behind the recorder's back, as if it had been stored by an earlier run.
// QSettings objects with the same names share their data within a process, so a recorder made
// after this call finds the value.
void setDefault(const QString& key, const QVariant& value) {
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
    settings.setValue(key, value);
}

// The non-empty lines of a file, so that the list size is the number of events written. Each event
// ends in a line feed, so splitting "a\nb\n" gives "a", "b" and an empty text, and the last is
// removed. A file that cannot be opened, such as one not yet created, counts as having no lines,
// which lets callers poll for it.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// One line as the day file holds it: the event's JSON and the line feed that ends it.
QByteArray jsonLine(double ts, const QString& name, const Properties& props = {}) {
    return AnalyticsEvent{name, ts, props}.toJson() + '\n';
}

// The "events" array of an upload. A body that is not JSON or lacks the key gives an empty array,
// so a wrong upload shows up as a size mismatch in the caller.
QJsonArray uploadedEvents(const LocalHttpServer::Request& request) {
    return QJsonDocument::fromJson(request.body).object().value(QLatin1String("events")).toArray();
}

// Sets both access and modification time, in whole seconds. Call it after the last write to the
// file, or to a folder's contents, because such a write moves the modification time back to the
// present.
void setModified(const QString& path, const QDateTime& when) {
    const qint64 seconds = when.toSecsSinceEpoch();
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QVERIFY2(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0,
        qPrintable(path));
}

// A clock that stands still: the time is captured by value, so each reading gives the same moment
// and the caller's argument may go away. Tests install another one to move time on.
std::function<QDateTime()> fixedClock(const QDateTime& when) {
    return [when] { return when; };
}

// What became of a child process. The defaults describe a failed run, so a result that was never
// filled in cannot pass for a success.
struct ChildRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs one test function of this executable in a child process of its own.
ChildRun runChild(const QString& function, const QString& role,
                  const QProcessEnvironment& extra = {}) {
    QProcess child;
    // Starts from this process's own environment, so the child keeps whatever the test setup put
    // there. The extra variables go in last and would win over the role if the names were equal.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildRole), role);
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    // Qt Test takes a function name as an argument and runs only that function, with init and
    // cleanup around it.
    child.start(QCoreApplication::applicationFilePath(), {function});
    ChildRun run;
    run.finished = child.waitForFinished(120'000);
    // After a timeout the child is killed and then waited for again, so that its exit status and
    // remaining output can be read. The finished flag stays false, which lets the caller tell a
    // hang from a failed check.
    if (!run.finished)
        child.kill();
    child.waitForFinished();
    run.status = child.exitStatus();
    run.exitCode = child.exitCode();
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    return run;
}

} // namespace

// Qt Test calls the private slots itself. A slot whose name ends in _data fills the table for the
// slot without that ending, and it runs once, before init is called for the first row. Rows
// therefore must not rely on m_dir or on the emptied settings.
class TestAnalytics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sanitized_data();
    void sanitized();
    void systemTextSurvivesPropertyRules();
    void durationBucket_data();
    void durationBucket();
    void sizeBucket_data();
    void sizeBucket();
    void textLine_data();
    void textLine();
    void decodeEvent_data();
    void decodeEvent();

    void recentKeepsTheLastThirty();
    void trackSanitisesBeforeRecording();
    void recordingOffChangesNothing();
    void twentiethEventFlushesAtOnce();
    void timerFlushesFewerThanTwenty();
    void dayFileFollowsTheClockAcrossMidnight();
    void pruneRemovesOldFilesOnly();
    void recentFromDisk_data();
    void recentFromDisk();

    void endpointDecidesTheBackends_data();
    void endpointDecidesTheBackends();
    void settingsChangesKeepAnUnparsableStore_data();
    void settingsChangesKeepAnUnparsableStore();
    void uploadCarriesTheBatch();
    void uploadHeader_data();
    void uploadHeader();
    void uploadStatus_data();
    void uploadStatus();
    void flushSyncReturnsAtItsDeadline();

    void leavingWithAnUploadInFlight();
    void localWriteFailureIsLoggedOnlyByRegularFlush();

private:
    // The folder of the day files, set afresh by init for each row. Tests use it to build paths
    // for files of chosen names and days.
    QString m_dir;
};

// Gives each row default settings and an empty folder. Without it, a switch or endpoint stored by
// one test would change the backends of the next, and line counts would include earlier events.
void TestAnalytics::init() {
    Clock::setSource({});
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Orvane")).clear();
    m_dir = LocalJSONLBackend::directory();
    QDir(m_dir).removeRecursively();
    // Asked for again after the removal, because some tests open files in this folder before any
    // recorder exists.
    m_dir = LocalJSONLBackend::directory();
}

// Qt Test runs this even when a check has ended the test early, so a fixed clock never reaches the
// next test.
void TestAnalytics::cleanup() {
    Clock::setSource({});
}

// The rows pin down three rules and their order. A value with a slash is dropped if it is longer
// than three characters, a line feed becomes a space in values of up to 64 characters, and longer
// values are cut to 64. Characters are counted as a reader sees them, not as UTF-16 units.
void TestAnalytics::sanitized_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("expected");

    const QString sixtyFour(64, QLatin1Char('x'));
    QTest::newRow("plain") << "1-10GB" << true << "1-10GB";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("three characters with a slash") << "a/b" << true << "a/b";
    QTest::newRow("four characters with a slash") << "ab/c" << false << "";
    QTest::newRow("path") << "/Users/someone/Library" << false << "";
    QTest::newRow("three Chinese characters with a slash")
        << QStringLiteral("缓/存") << true << QStringLiteral("缓/存");
    QTest::newRow("slash with emoji counts characters")
        << QStringLiteral("👨‍👩‍👧/x") << true << QStringLiteral("👨‍👩‍👧/x");
    QTest::newRow("line feed in short value") << "a\nb" << true << "a b";
    // Exactly at the limit: 30 + 1 + 33 = 64 characters, so the line feed is still replaced.
    QTest::newRow("64 characters with a line feed")
        << sixtyFour.left(30) + "\n" + sixtyFour.left(33) << true
        << sixtyFour.left(30) + " " + sixtyFour.left(33);
    QTest::newRow("65 characters cut") << sixtyFour + "y" << true << sixtyFour;
    // Here 5 + 65 = 70 characters are over the limit. The value is only cut, to 5 + 59 = 64, and
    // its line feed stays.
    QTest::newRow("70 characters keep their line feeds")
        << "ab\ncd" + QString(65, QLatin1Char('z')) << true
        << "ab\ncd" + QString(59, QLatin1Char('z'));
    // The slash is the 65th character and would vanish in the cut. The row expects the value to be
    // dropped, so the slash test has to look at the whole value.
    QTest::newRow("long value with a slash is dropped") << sixtyFour + "/" << false << "";
    QTest::newRow("64 Chinese characters kept whole")
        << QString(64, QChar(0x4E2D)) << true << QString(64, QChar(0x4E2D));
    QString emoji;
    for (int i = 0; i < 70; ++i)
        emoji += QStringLiteral("😀");
    // Each of these emoji takes two UTF-16 units, so 64 whole characters are 128 units. A cut at
    // 64 units would leave only 32 of them.
    QTest::newRow("emoji are cut whole") << emoji << true << emoji.left(128);
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString families;
    for (int i = 0; i < 66; ++i)
        families += family;
    // The family is three emoji held together by two joiners, 8 UTF-16 units in all, and counts as
    // one character. Of the 66 given, 64 remain.
    QTest::newRow("joined emoji count as one")
        << families << true << families.left(64 * family.size());
    const QString kaThumb = QStringLiteral("क👍🏽");
    QTest::newRow("three characters with a slash, Devanagari and emoji")
        << QStringLiteral("क/👍🏽") << true << QStringLiteral("क/👍🏽");
    // The pair is two characters, a letter and a thumb with its skin tone. 33 pairs make 66
    // characters, so the cut leaves 32 pairs and must not part the thumb from its tone.
    QTest::newRow("Devanagari and emoji are cut whole")
        << kaThumb.repeated(33) << true << kaThumb.repeated(32);
}

void TestAnalytics::sanitized() {
    QFETCH(QString, value);
    QFETCH(bool, kept);
    QFETCH(QString, expected);
    // The second property shows that dropping one value leaves its neighbours alone.
    const Properties result = Analytics::sanitized({{"key", value}, {"other", "1"}});
    QCOMPARE(result.value("other"), QStringLiteral("1"));
    QCOMPARE(result.contains("key"), kept);
    if (kept)
        QCOMPARE(result.value("key"), expected);
}

void TestAnalytics::systemTextSurvivesPropertyRules() {
    // The launch event's system text must not look like a path, or it is lost.
    const Properties props{{"os", SystemInfo::osVersion()}, {"version", Analytics::appVersion()}};
    // Equality also rules out a silent change: a text over 64 characters would come back cut, and
    // one with a line feed would come back altered.
    QCOMPARE(Analytics::sanitized(props), props);
    QVERIFY(Analytics::appVersion().contains(QLatin1Char('+')));
}

// Each boundary is tested from both sides. The lower end belongs to the bucket: 4999 ms is still
// "1-5s" while 5000 ms is "5-15s". A negative duration, as a clock set back might give, falls into
// the lowest bucket.
void TestAnalytics::durationBucket_data() {
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("bucket");
    QTest::newRow("negative") << qint64(-5) << "<1s";
    QTest::newRow("999") << qint64(999) << "<1s";
    QTest::newRow("1000") << qint64(1'000) << "1-5s";
    QTest::newRow("4999") << qint64(4'999) << "1-5s";
    QTest::newRow("5000") << qint64(5'000) << "5-15s";
    QTest::newRow("14999") << qint64(14'999) << "5-15s";
    QTest::newRow("15000") << qint64(15'000) << "15-60s";
    QTest::newRow("59999") << qint64(59'999) << "15-60s";
    QTest::newRow("60000") << qint64(60'000) << "1-3min";
    QTest::newRow("179999") << qint64(179'999) << "1-3min";
    QTest::newRow("180000") << qint64(180'000) << ">3min";
    QTest::newRow("a day") << qint64(86'400'000) << ">3min";
}

void TestAnalytics::durationBucket() {
    QFETCH(qint64, milliseconds);
    QFETCH(QString, bucket);
    QCOMPARE(Analytics::durationBucket(milliseconds), bucket);
}

void TestAnalytics::sizeBucket_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("bucket");
    // The labels say MB and GB but the limits are powers of two: 1,000,000 bytes is still "<1MB",
    // because the step comes at 1,048,576.
    constexpr qint64 MiB = 1'048'576;
    QTest::newRow("zero") << qint64(0) << "<1MB";
    QTest::newRow("negative") << qint64(-MiB * 20) << "<1MB";
    QTest::newRow("1 MiB less a byte") << MiB - 1 << "<1MB";
    QTest::newRow("1 MiB") << MiB << "1-100MB";
    QTest::newRow("100 MiB less a byte") << MiB * 100 - 1 << "1-100MB";
    QTest::newRow("100 MiB") << MiB * 100 << "100MB-1GB";
    QTest::newRow("1 GiB less a byte") << MiB * 1024 - 1 << "100MB-1GB";
    QTest::newRow("1 GiB") << MiB * 1024 << "1-10GB";
    QTest::newRow("10 GiB less a byte") << MiB * 10240 - 1 << "1-10GB";
    QTest::newRow("10 GiB") << MiB * 10240 << ">10GB";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << ">10GB";
}

void TestAnalytics::sizeBucket() {
    QFETCH(qint64, bytes);
    QFETCH(QString, bucket);
    QCOMPARE(Analytics::sizeBucket(bytes), bucket);
}

void TestAnalytics::textLine_data() {
    QTest::addColumn<double>("ts");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Properties>("props");
    QTest::addColumn<QString>("line");
    QTest::newRow("no properties, no braces")
        << 1700000000.75 << "scan_start" << Properties{} << "1700000000 scan_start";
    QTest::newRow("sorted by key=value")
        << 1700000000.75 << "scan_done"
        << Properties{{"items", "42"}, {"cleanable", "1-10GB"}, {"duration", "5-15s"}}
        << "1700000000 scan_done {cleanable=1-10GB,duration=5-15s,items=42}";
    // Properties are listed in sorted order, whatever order they were given in, so that the same
    // event always gives the same text.
    QTest::newRow("b then a") << 5.0 << "x" << Properties{{"b", "2"}, {"a", "1"}}
                              << "5 x {a=1,b=2}";
    // "a=" sorts after "a-" and before "ab" on the joined text, not on the key alone.
    QTest::newRow("order of the joined text")
        << 5.0 << "x" << Properties{{"a", "1"}, {"a-", "2"}, {"ab", "3"}} << "5 x {a-=2,a=1,ab=3}";
    QTest::newRow("fraction cut toward zero when negative")
        << -1.9 << "x" << Properties{} << "-1 x";
    QTest::newRow("Chinese value")
        << 7.2 << "target_added" << Properties{{"kind", QStringLiteral("另一台 Mac")}}
        << QStringLiteral("7 target_added {kind=另一台 Mac}");
}

void TestAnalytics::textLine() {
    QFETCH(double, ts);
    QFETCH(QString, name);
    QFETCH(Properties, props);
    QFETCH(QString, line);
    QCOMPARE((AnalyticsEvent{name, ts, props}.textLine()), line);
}

// All three keys are required with the right type, and unknown keys are ignored. One property that
// is not text makes the whole event undecodable, rather than being left out.
void TestAnalytics::decodeEvent_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("complete") << QByteArray(R"({"name":"a","ts":1.5,"props":{"k":"v"}})") << true;
    QTest::newRow("whole number ts") << QByteArray(R"({"name":"a","ts":2,"props":{}})") << true;
    QTest::newRow("extra key") << QByteArray(R"({"name":"a","ts":1,"props":{},"x":1})") << true;
    QTest::newRow("no name") << QByteArray(R"({"ts":1,"props":{}})") << false;
    QTest::newRow("no ts") << QByteArray(R"({"name":"a","props":{}})") << false;
    QTest::newRow("no props") << QByteArray(R"({"name":"a","ts":1})") << false;
    QTest::newRow("name a number") << QByteArray(R"({"name":1,"ts":1,"props":{}})") << false;
    QTest::newRow("ts a text") << QByteArray(R"({"name":"a","ts":"1","props":{}})") << false;
    QTest::newRow("props an array") << QByteArray(R"({"name":"a","ts":1,"props":[]})") << false;
    QTest::newRow("property not text")
        << QByteArray(R"({"name":"a","ts":1,"props":{"k":1}})") << false;
    // The text line shows the time as a whole number. 1e19 is beyond the largest signed 64-bit
    // value, about 9.22e18, so such an event is refused at decoding.
    QTest::newRow("ts beyond 64 bits")
        << QByteArray(R"({"name":"a","ts":1e19,"props":{}})") << false;
    QTest::newRow("ts below 64 bits")
        << QByteArray(R"({"name":"a","ts":-1e19,"props":{}})") << false;
    QTest::newRow("array") << QByteArray("[1]") << false;
    // The tail of a line, as a reader finds it when it starts in the middle of the file.
    QTest::newRow("cut in half") << QByteArray(R"(ts":1,"props":{}})") << false;
    QTest::newRow("not UTF-8") << QByteArray("{\"name\":\"\xff\",\"ts\":1,\"props\":{}}") << false;
}

void TestAnalytics::decodeEvent() {
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    const std::optional<AnalyticsEvent> event = AnalyticsEvent::fromJson(json);
    QCOMPARE(event.has_value(), decodes);
    // Whatever decodes must survive being written and read again unchanged, including a whole
    // number time such as 2.
    if (event)
        QCOMPARE(AnalyticsEvent::fromJson(event->toJson()), event);
}

void TestAnalytics::recentKeepsTheLastThirty() {
    Analytics recorder(kNoTimer);
    for (int i = 1; i <= 3; ++i)
        recorder.track(QStringLiteral("e%1").arg(i));
    const QStringList three = recorder.recentSnapshot(5);
    QCOMPARE(three.size(), 3);
    QVERIFY(three.first().endsWith(" e1"));

    // Event 31 pushes out the oldest one, so the list now runs from e2 to e31, oldest first.
    // Asking for 100 still gives these 30.
    for (int i = 4; i <= 31; ++i)
        recorder.track(QStringLiteral("e%1").arg(i));
    const QStringList recent = recorder.recentSnapshot(30);
    QCOMPARE(recent.size(), 30);
    QVERIFY(recent.first().endsWith(" e2"));
    QVERIFY(recent.last().endsWith(" e31"));
    QCOMPARE(recorder.recentSnapshot(100), recent);
}

void TestAnalytics::trackSanitisesBeforeRecording() {
    // A quarter of a second is exact in binary, so the time read back from the file can be
    // compared for equality. The recent list shows the same moment cut to 1700000000.
    Clock::setSource(fixedClock(QDateTime::fromMSecsSinceEpoch(1'700'000'000'250)));
    Analytics recorder(kNoTimer);
    // One property for each outcome: "path" is dropped for its slash, "count" passes unchanged and
    // "note" has its line feed replaced. Both the recent list and the file must show the result.
    recorder.track("clean_start", {{"path", "/home/x/.cache"}, {"count", "3"}, {"note", "a\nb"}});
    QCOMPARE(recorder.recentSnapshot(1), QStringList{"1700000000 clean_start {count=3,note=a b}"});
    recorder.flushSync(10);
    const QStringList lines = fileLines(LocalJSONLBackend::todayURL());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(AnalyticsEvent::fromJson(lines.first().toUtf8()),
             (AnalyticsEvent{"clean_start", 1700000000.25, {{"count", "3"}, {"note", "a b"}}}));
}

void TestAnalytics::recordingOffChangesNothing() {
    // With the settings cleared by init, recording is on by default.
    Analytics recorder(kNoTimer);
    QVERIFY(recorder.isEnabled());
    recorder.track("pending");
    recorder.setEnabled(false);
    QVERIFY(!recorder.isEnabled());
    recorder.track("while off");
    recorder.flushSync(10);
    // The event pending when recording stopped is dropped from the batch, not from recent.
    QCOMPARE(recorder.recentSnapshot(30).size(), 1);
    QVERIFY(!QFile::exists(LocalJSONLBackend::todayURL()));

    // A recorder created later reads the stored switch.
    Analytics later(kNoTimer);
    QVERIFY(!later.isEnabled());

    // Switching on again must not bring back the event that was pending earlier, nor the one
    // tracked while off, so the file ends up with one line.
    recorder.setEnabled(true);
    recorder.track("back on");
    recorder.flushSync(10);
    const QStringList lines = fileLines(LocalJSONLBackend::todayURL());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(AnalyticsEvent::fromJson(lines.first().toUtf8())->name, QStringLiteral("back on"));
}

void TestAnalytics::twentiethEventFlushesAtOnce() {
    LocalHttpServer server;
    QVERIFY(server.isListening());
    Analytics recorder(kNoTimer);
    recorder.setEndpoint(server.url("/collect").toString());
    for (int i = 1; i <= 19; ++i)
        recorder.track(QStringLiteral("e%1").arg(i));
    recorder.track("e20");
    QVERIFY(server.waitForRequests(1));
    // One batch of all twenty: nothing went out before the twentieth.
    QCOMPARE(uploadedEvents(server.requests().first()).size(), 20);
    // Polled for, because nothing here has waited for the delivery: the flush was started by
    // track, not by flushSync.
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(LocalJSONLBackend::todayURL()).size(), 20, 10'000);

    // The count starts again after a flush. The 21st event alone does not reach the limit and
    // stays pending until flushSync sends it.
    recorder.track("e21");
    recorder.flushSync(10);
    QVERIFY(server.waitForRequests(2));
    QCOMPARE(uploadedEvents(server.requests().last()).size(), 1);
}

void TestAnalytics::timerFlushesFewerThanTwenty() {
    LocalHttpServer server;
    // The one recorder here with a short timer. Five events are too few for an immediate flush, so
    // only the timer can have sent them.
    Analytics recorder(200ms);
    recorder.setEndpoint(server.url().toString());
    for (int i = 0; i < 5; ++i)
        recorder.track("tick");
    QVERIFY(server.waitForRequests(1));
    QCOMPARE(uploadedEvents(server.requests().first()).size(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(LocalJSONLBackend::todayURL()).size(), 5, 10'000);
}

void TestAnalytics::dayFileFollowsTheClockAcrossMidnight() {
    const QDate day(2025, 6, 30);
    const QDateTime beforeMidnight(day, QTime(23, 59, 50));
    const QString firstDay = m_dir + "/events-20250630.jsonl";
    const QString nextDay = m_dir + "/events-20250701.jsonl";
    Analytics recorder(kNoTimer);

    // The event keeps the time at which it was tracked, while the file is chosen by the clock at
    // delivery. An event from 23:59:50 thus lies in the file for 1 July with its June time.
    Clock::setSource(fixedClock(beforeMidnight));
    recorder.track("before");
    // Delivered after midnight: the batch goes to the new day's file.
    Clock::setSource(fixedClock(QDateTime(day.addDays(1), QTime(0, 0, 10))));
    recorder.flushSync(10);
    QVERIFY(!QFile::exists(firstDay));
    QStringList lines = fileLines(nextDay);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(AnalyticsEvent::fromJson(lines.first().toUtf8())->ts,
             double(beforeMidnight.toSecsSinceEpoch()));

    recorder.track("after");
    recorder.flushSync(10);
    QCOMPARE(fileLines(nextDay).size(), 2);
    QCOMPARE(recorder.recentFromDisk(10).size(), 2);

    // Reading from disk looks only at the file of the clock's current day. Back on 30 June that
    // file does not exist yet, so the two events in the next day's file are not returned.
    Clock::setSource(fixedClock(beforeMidnight));
    QVERIFY(recorder.recentFromDisk(10).isEmpty());
    recorder.track("back a day");
    recorder.flushSync(10);
    QCOMPARE(fileLines(firstDay).size(), 1);
}

// Age is judged by modification time, not by the date in a name, and the limit lies between 13 and
// 15 days. Any plain file in the folder is subject to it, hidden or not and whatever its ending.
// Subfolders and their contents stay.
void TestAnalytics::pruneRemovesOldFilesOnly() {
    const QDateTime now = QDateTime::currentDateTime();
    const auto write = [&](const QString& name, int daysOld) {
        const QString path = m_dir + "/" + name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}\n");
        file.close();
        setModified(path, now.addDays(-daysOld));
    };
    write("events-old.jsonl", 15);
    write("events-recent.jsonl", 13);
    write(".hidden-old", 15);
    write("notes.txt", 20);
    QVERIFY(QDir(m_dir).mkpath("folder"));
    write("folder/inside-old.jsonl", 30);
    // Must follow the write above, since creating a file inside the folder renews the folder's own
    // modification time.
    setModified(m_dir + "/folder", now.addDays(-30));

    Analytics recorder(kNoTimer);
    recorder.track("scan_start");
    recorder.flushSync(10);

    QVERIFY(QFile::exists(LocalJSONLBackend::todayURL()));
    QVERIFY(!QFile::exists(m_dir + "/events-old.jsonl"));
    QVERIFY(!QFile::exists(m_dir + "/.hidden-old"));
    QVERIFY(!QFile::exists(m_dir + "/notes.txt"));
    QVERIFY(QFile::exists(m_dir + "/events-recent.jsonl"));
    QVERIFY(QFile::exists(m_dir + "/folder/inside-old.jsonl"));
}

void TestAnalytics::recentFromDisk_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no file") << QByteArray() << 10 << QStringList();
    QByteArray five;
    for (int i = 1; i <= 5; ++i)
        five += jsonLine(i, "e");
    QTest::newRow("last n") << five << 3 << QStringList{"3 e", "4 e", "5 e"};
    QTest::newRow("none asked") << five << 0 << QStringList();
    // The last three non-empty lines are b, the object without a time, and c, of which two decode.
    // The blank line is not counted: if it were, b would fall outside the three and only c would
    // come back.
    QTest::newRow("undecodable lines count toward n")
        << jsonLine(1, "a") + "garbage\n" + jsonLine(2, "b") + "{\"name\":\"x\"}\n\n" +
               jsonLine(3, "c")
        << 3 << QStringList{"2 b", "3 c"};
    // The two bytes begin a three-byte character that never ends. Only this line may be lost, so
    // the file cannot be decoded as one text that fails as a whole.
    QTest::newRow("a line that is not UTF-8 is skipped alone")
        << jsonLine(1, "a") + "{\"name\":\"\xe4\xb8\",\"ts\":2,\"props\":{}}\n" + jsonLine(3, "c")
        << 10 << QStringList{"1 a", "3 c"};
    const QByteArray partial = jsonLine(3, "c", {{"kind", QStringLiteral("另一台 Mac")}});
    // The cut takes off the space before "Mac" and the last byte of the character before it. The
    // content thus ends inside a character and without a line feed, as when a reader meets a
    // half-finished write.
    QTest::newRow("last line still being written")
        << jsonLine(1, "a") + jsonLine(2, "b") + partial.left(partial.indexOf("Mac") - 2) << 10
        << QStringList{"1 a", "2 b"};

    // Files over the window: only the lines inside its last 16 KiB come back.
    for (const bool cutInsideCharacter : {true, false}) {
        // Each step makes the last line one byte longer and so moves the start of the window one
        // byte further into the content. 200 steps cover more than a whole line, so both wanted
        // positions come by. The first fit becomes the row.
        for (int padding = 0; padding < 200; ++padding) {
            QByteArray content;
            QList<qsizetype> starts;
            for (int i = 0; content.size() < 20'000; ++i) {
                starts << content.size();
                content += jsonLine(i, "target_added", {{"kind", QStringLiteral("另一台 Mac")}});
            }
            starts << content.size();
            content += jsonLine(99'999, "pad", {{"p", QString(padding, QLatin1Char('x'))}});
            const qsizetype window = content.size() - Analytics::kDiskWindow;
            // In UTF-8 the second and later bytes of a character have the top bits 10. For example
            // 0x8F & 0xC0 is 0x80, while a plain letter such as 0x61 gives 0x40.
            const bool insideCharacter = (uchar(content[window]) & 0xC0) == 0x80;
            // A line feed just before the window means that the first line in it is whole and must
            // be returned. A reader that always threw away its first line would fail this row.
            const bool atLineStart = content[window - 1] == '\n';
            if (cutInsideCharacter ? !insideCharacter : !atLineStart)
                continue;
            QStringList expected;
            // The last entry in starts belongs to the padding line, which has a text of its own
            // and is added after the loop. A line that begins before the window is left out even
            // if most of it lies inside.
            for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
                if (starts[i] >= window)
                    expected << QStringLiteral("%1 target_added {kind=另一台 Mac}").arg(i);
            }
            expected << "99999 pad {p=" + QString(padding, QLatin1Char('x')) + "}";
            // The count of 1000 is more than the window can hold, so the window alone limits the
            // result.
            QTest::newRow(cutInsideCharacter ? "window starts inside a character"
                                             : "window starts at a line")
                << content << 1000 << expected;
            break;
        }
    }
}

void TestAnalytics::recentFromDisk() {
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    // Empty content means that no file is made, which is the "no file" row. The block ends before
    // the recorder reads, so the file is closed and its content is on disk.
    if (!content.isEmpty()) {
        QFile file(LocalJSONLBackend::todayURL());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Analytics recorder(kNoTimer);
    QCOMPARE(recorder.recentFromDisk(count), expected);
}

// A null endpoint means that the setter is not called at all, whereas one of spaces is set and
// stored as an empty text. Only spaces and tabs are trimmed. What remains is stored even when it
// is no usable URL, and then no HTTP backend is added.
void TestAnalytics::endpointDecidesTheBackends_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("backends");
    const QStringList localOnly{"local"};
    const QStringList both{"local", "http"};
    QTest::newRow("none") << QString() << QString() << localOnly;
    QTest::newRow("spaces and tabs trimmed") << " \thttp://127.0.0.1:9/c \t"
                                             << "http://127.0.0.1:9/c" << both;
    QTest::newRow("only spaces") << "   "
                                 << "" << localOnly;
    QTest::newRow("line break kept, so not a URL") << "http://127.0.0.1:9/c\n"
                                                   << "http://127.0.0.1:9/c\n"
                                                   << localOnly;
    QTest::newRow("space inside") << "http://exa mple.com/"
                                  << "http://exa mple.com/" << localOnly;
}

void TestAnalytics::endpointDecidesTheBackends() {
    QFETCH(QString, endpoint);
    QFETCH(QString, stored);
    QFETCH(QStringList, backends);
    Analytics recorder(kNoTimer);
    QCOMPARE(recorder.backendIds(), QStringList{"local"});
    if (!endpoint.isNull())
        recorder.setEndpoint(endpoint);
    QCOMPARE(recorder.backendIds(), backends);
    if (!endpoint.isNull()) {
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane"));
        QCOMPARE(settings.value("analyticsEndpoint").toString(), stored);
    }
    // The stored endpoint is read again at the next start.
    QCOMPARE(Analytics(kNoTimer).backendIds(), backends);
}

void TestAnalytics::settingsChangesKeepAnUnparsableStore_data() {
    QTest::addColumn<bool>("endpoint"); // else the switch
    QTest::newRow("switching off") << false;
    QTest::newRow("setting the endpoint") << true;
}

void TestAnalytics::settingsChangesKeepAnUnparsableStore() {
    QFETCH(bool, endpoint);
    // Removes copies and notices left by earlier tests, so that the single copy and the single
    // notice counted below come from this change.
    KeptCopyFiles::removeAll(UserDefaultsFile::path());
    KeptCopies::shared().take();
    // The section header has no closing bracket, so the store cannot be parsed. Rewriting it would
    // lose the header and update settings in it, which is why its exact bytes must be kept in a
    // copy first.
    const QByteArray spoilt = "[General\nanalyticsHeader=X-Token: abc\nupdateAutoCheck=false\n";
    UserDefaultsFile::write(spoilt);
    // Made as at start-up: it reads the store before anything writes it.
    Analytics recorder(kNoTimer);
    if (endpoint)
        recorder.setEndpoint(QStringLiteral("http://127.0.0.1:9/in"));
    else
        recorder.setEnabled(false);
    QCOMPARE(KeptCopyFiles::contents(UserDefaultsFile::path()), QList<QByteArray>{spoilt});
    QCOMPARE(KeptCopies::shared().take().size(), 1);
    // Setting the endpoint leaves recording on, the default for a store that cannot be read. In
    // the other row it has just been switched off.
    QCOMPARE(recorder.isEnabled(), endpoint);
}

void TestAnalytics::uploadCarriesTheBatch() {
    LocalHttpServer server;
    server.setResponse(Response::of(204));
    Clock::setSource(fixedClock(QDateTime::fromMSecsSinceEpoch(1'700'000'000'500)));
    Analytics recorder(kNoTimer);
    // The spaces and the tab around the address must go, while the query part has to reach the
    // server as given.
    recorder.setEndpoint("  " + server.url("/v1/events?src=app").toString() + "\t");
    recorder.track("scan_done",
                   {{"items", "42"}, {"slash", "a/b"}, {"kind", QStringLiteral("已挂载的盘")}});
    recorder.track("feedback_open");
    recorder.flushSync(10);
    QVERIFY(server.waitForRequests(1));

    const LocalHttpServer::Request request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/v1/events?src=app"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Slashes escaped in the upload, as a standard JSON encoder writes them.
    QVERIFY(request.body.contains(R"("slash":"a\/b")"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Checked on the raw bytes, because a parsed QJsonObject no longer shows in which order the
    // keys were written.
    QVERIFY(request.body.startsWith(R"({"app":"Orvane","events":[{"name":"scan_done",)"));
    QCOMPARE(body.value("app").toString(), QStringLiteral("Orvane"));
    const QJsonArray events = body.value("events").toArray();
    QCOMPARE(events.size(), 2);
    QCOMPARE(AnalyticsEvent::fromJson(QJsonDocument(events[0].toObject()).toJson()),
             (AnalyticsEvent{
                 "scan_done",
                 1700000000.5,
                 {{"items", "42"}, {"slash", "a/b"}, {"kind", QStringLiteral("已挂载的盘")}}}));
    QCOMPARE(events[1].toObject().value("name").toString(), QStringLiteral("feedback_open"));

    // The local file has the same events, slashes as they are.
    const QStringList lines = fileLines(LocalJSONLBackend::todayURL());
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().contains(R"("slash":"a/b")"));
}

void TestAnalytics::uploadHeader_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("plain") << "X-Token: abc" << QByteArray("X-Token") << QByteArray("abc");
    // Trimming applies to the outer ends of name and value. The space inside "secret value" stays.
    QTest::newRow("spaces and tabs trimmed")
        << " \tX-Key \t:\t secret value \t" << QByteArray("X-Key") << QByteArray("secret value");
    // The split is at the first colon, so "Bearer a:b" arrives whole.
    QTest::newRow("value keeps later colons")
        << "Authorization: Bearer a:b" << QByteArray("Authorization") << QByteArray("Bearer a:b");
    QTest::newRow("replaces the content type")
        << "Content-Type: text/plain" << QByteArray("Content-Type") << QByteArray("text/plain");
    QTest::newRow("no colon") << "X-Token abc" << QByteArray() << QByteArray();
    QTest::newRow("nothing but spaces before the colon")
        << "   : abc" << QByteArray() << QByteArray();
    QTest::newRow("empty") << "" << QByteArray() << QByteArray();
}

// Compares the header names of two uploads, one without the setting and one with it. That way the
// test need not know which headers the network library adds by itself.
void TestAnalytics::uploadHeader() {
    QFETCH(QString, header);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    LocalHttpServer server;

    // Without the setting first, to know which headers every upload carries.
    setDefault("analyticsEndpoint", server.url().toString());
    {
        Analytics recorder(kNoTimer);
        recorder.track("plain");
        recorder.flushSync(10);
    }
    // Stored before the second recorder is made, in a block of its own, so that the header is in
    // place from that recorder's start.
    setDefault("analyticsHeader", header);
    {
        Analytics recorder(kNoTimer);
        recorder.track("with header");
        recorder.flushSync(10);
    }
    QVERIFY(server.waitForRequests(2));
    const auto names = [](const LocalHttpServer::Request& request) {
        QList<QByteArray> list;
        // Header names do not depend on case, so they are compared in lower case. Repeated names
        // stay in the list, so a header sent twice would be noticed.
        for (const auto& pair : request.headers)
            list << pair.first.toLower();
        std::sort(list.begin(), list.end());
        return list;
    };
    const LocalHttpServer::Request plain = server.requests().at(0);
    const LocalHttpServer::Request request = server.requests().at(1);
    // A setting without a usable name adds no header, but the upload still goes out.
    if (name.isEmpty()) {
        QCOMPARE(names(request), names(plain));
        return;
    }
    QCOMPARE(request.header(name), value);
    QList<QByteArray> expected = names(plain);
    // Content-Type is on every upload already. The configured one must replace it, so the list of
    // names does not grow in that row.
    if (!expected.contains(name.toLower()))
        expected << name.toLower();
    std::sort(expected.begin(), expected.end());
    QCOMPARE(names(request), expected);
}

void TestAnalytics::uploadStatus_data() {
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("badResponse");
    QTest::newRow("200") << Response::of(200, "{}") << true << false;
    QTest::newRow("204") << Response::of(204) << true << false;
    QTest::newRow("299") << Response::of(299) << true << false;
    QTest::newRow("301 is not followed")
        << Response::of(301, {}, {{"Location", "/moved"}}) << false << true;
    QTest::newRow("307 is not followed")
        << Response::of(307, {}, {{"Location", "/moved"}}) << false << true;
    QTest::newRow("404") << Response::of(404, "nope") << false << true;
    QTest::newRow("500") << Response::of(500) << false << true;
    // The connection ends without any HTTP status, so the error must be a different one from that
    // for a bad answer. For this row badResponse is false although the delivery fails.
    QTest::newRow("connection reset")
        << Response::with(LocalHttpServer::Behaviour::reset) << false << false;
}

void TestAnalytics::uploadStatus() {
    QFETCH(Response, response);
    QFETCH(bool, ok);
    QFETCH(bool, badResponse);
    LocalHttpServer server;
    server.setResponse(response);

    // First the backend by itself, called directly, so that its result and error text can be seen.
    // Nothing is written to the day file by this.
    const HTTPBackend backend(server.url("/collect"), {});
    const DeliveryResult result = backend.deliver({AnalyticsEvent{"direct", 1, {}}});
    QCOMPARE(result.ok, ok);
    if (!ok) {
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(result.error == AnalyticsErrors::localizedDescription(AnalyticsError::badResponse),
                 badResponse);
    }
    const qsizetype direct = server.requestCount();
    // A redirect is not followed and an answer is not asked for twice.
    if (ok || badResponse)
        QCOMPARE(direct, qsizetype(1));
    QCOMPARE(server.requests().first().target, QByteArray("/collect"));

    // Through the recorder: a failed batch is gone, the next upload carries only new events.
    Analytics recorder(kNoTimer);
    recorder.setEndpoint(server.url("/collect").toString());
    recorder.track("first");
    recorder.flushSync(10);
    QVERIFY(server.waitForRequests(direct + 1));
    // Changed only after the first flush is over, so that the first batch meets the failing answer
    // and the second a good one.
    server.setResponse(Response::of(200));
    recorder.track("second");
    recorder.flushSync(10);
    QVERIFY(server.waitForRequests(direct + 2));
    const QList<LocalHttpServer::Request> requests = server.requests();
    for (const auto& request : requests)
        QCOMPARE(request.target, QByteArray("/collect"));
    const QJsonArray last = uploadedEvents(requests.last());
    QCOMPARE(last.size(), 1);
    QCOMPARE(last[0].toObject().value("name").toString(), QStringLiteral("second"));
    // Both recorded events are in the local file, whatever became of the first upload: the
    // backends do not depend on each other's success.
    QCOMPARE(fileLines(LocalJSONLBackend::todayURL()).size(), 2);
}

void TestAnalytics::flushSyncReturnsAtItsDeadline() {
    LocalHttpServer server;
    server.setResponse(Response::with(LocalHttpServer::Behaviour::silent));
    Analytics recorder(kNoTimer);
    recorder.setEndpoint(server.url().toString());
    recorder.track("waiting");
    // The server never answers: only the deadline can end this wait.
    recorder.flushSync(0.3);
    // Shows that the upload had really started, so the deadline cut short a wait for an answer and
    // not a delivery that never began.
    QVERIFY(server.waitForRequests(1));
    // The local backend came first and is done.
    QCOMPARE(fileLines(LocalJSONLBackend::todayURL()).size(), 1);
    // Destroying the recorder abandons the upload still waiting.
}

void TestAnalytics::leavingWithAnUploadInFlight() {
    // The child's part. It uses the shared recorder, which lives until the process ends, so the
    // exit itself happens with the upload still open.
    if (qEnvironmentVariable(kChildRole) == QLatin1String("upload")) {
        Analytics& recorder = Analytics::shared();
        recorder.setEndpoint(qEnvironmentVariable("OV_TEST_ENDPOINT"));
        recorder.track("app_launch");
        recorder.flushSync(0.5);
        return; // the process now ends while the upload waits for an answer
    }
    // The server belongs to the parent and so outlives the child. The child cannot be released by
    // its connection closing.
    LocalHttpServer server;
    server.setResponse(Response::with(LocalHttpServer::Behaviour::silent));
    QProcessEnvironment extra;
    // Passed through the environment, since the child's own init clears the stored settings before
    // the test function runs.
    extra.insert("OV_TEST_ENDPOINT", server.url().toString());
    const ChildRun run = runChild("leavingWithAnUploadInFlight", "upload", extra);
    QVERIFY2(run.finished, "the child did not end");
    // A normal exit with code 0 means that the child neither crashed while shutting down nor
    // failed a check. Otherwise its output becomes the failure message.
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0,
             run.output.constData() + run.errors);
    QVERIFY(server.waitForRequests(1));
}

// Runs the failing writes in a child so that everything printed to standard error can be captured
// and counted from outside.
void TestAnalytics::localWriteFailureIsLoggedOnlyByRegularFlush() {
    if (qEnvironmentVariable(kChildRole) == QLatin1String("failing write")) {
        // A folder where today's file should be: opening it for appending fails.
        QVERIFY(QDir().mkpath(LocalJSONLBackend::todayURL()));
        Analytics recorder(kNoTimer);
        recorder.track("silent");
        // This delivery fails as well, but a failure under flushSync must print nothing.
        recorder.flushSync(10);
        // Exactly enough events for one immediate flush, which makes one failed write and so one
        // logged line.
        for (qsizetype i = 0; i < Analytics::kFlushAt; ++i)
            recorder.track("logged");
        return; // the recorder waits for its delivery when it goes
    }
    const ChildRun run = runChild("localWriteFailureIsLoggedOnlyByRegularFlush", "failing write");
    QVERIFY2(run.finished && run.status == QProcess::NormalExit && run.exitCode == 0,
             run.output.constData() + run.errors);
    const QByteArray line = "[OV] analytics local write failed: ";
    // Exactly one: none would mean that the regular flush was silent, and two that flushSync had
    // logged too.
    QCOMPARE(run.errors.count(line), 1);
    // The text from the prefix to the end of its line is the reason for the failure, which must
    // not be blank.
    const QByteArray rest = run.errors.mid(run.errors.indexOf(line) + line.size());
    QVERIFY(!rest.left(rest.indexOf('\n')).trimmed().isEmpty());
}

// The class is declared in a source file and uses Q_OBJECT, so the generated moc code has to be
// included here, after the declaration.
ORVANE_TEST_MAIN(TestAnalytics)
#include "tst_analytics.moc"
