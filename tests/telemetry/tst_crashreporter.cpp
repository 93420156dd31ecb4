/*
 * Feeds CrashReporter with real files in a temporary home and checks what it makes of them: crash
 * summaries, the diagnostics text, the list of seen reports and the session flag. The tests write
 * report files, ask for the new or recent ones, and pass the resulting summaries on to
 * buildDiagnostics() or markSeen(). Reports, seen list and flag are state on disk, so they are
 * cleared before each test. The last-abnormal value and the recorded events live in the process
 * instead and outlast a test, which makes the order of the diagnostics tests matter. Time is
 * pinned to one instant, so ages and printed times can be compared exactly.
 */
#include "KeptCopyFiles.h"
#include "TestMain.h"

#include "platform/Clock.h"
#include "platform/KeptCopies.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/LocalJSONLBackend.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

using CrashReporter::CrashSummary;

namespace {

// Noon UTC, which is 1715342400 seconds since the epoch. Naming UTC keeps the expected texts the
// same in whatever time zone the tests run.
const QDateTime kNow = QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0), Qt::UTC);

// Lies under the temporary home, so reports of the real user are neither read nor removed.
QString reportsDir() {
    return TempHome::instance()->file(QStringLiteral("Library/Logs/DiagnosticReports"));
}

// The modification time is set separately from the content because the two are judged separately:
// it decides whether recentReports() still counts a report, and it stands in for a report time
// that cannot be read. With the default, a report has age zero under the pinned clock.
QString writeReport(const QString& name, const QByteArray& content,
                    const QDateTime& modified = kNow) {
    const QString path = TempHome::instance()->writeFile(
        QStringLiteral("Library/Logs/DiagnosticReports/") + name, content);
    // Changing a file time needs an open file. ReadWrite keeps the content just written, where
    // WriteOnly alone would empty it.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

// Builds the first line of a report, with no line break at the end, so a caller that wants a body
// adds "\n" and the body itself. The values go in unescaped and must hold nothing that JSON would
// need escaped.
QByteArray header(const QString& timestamp, const QString& version = QStringLiteral("1.0")) {
    return QStringLiteral(R"({"app_name":"Orvane","timestamp":"%1","app_version":"%2"})")
        .arg(timestamp, version)
        .toUtf8();
}

// Keeps the order of the list, so comparing the result also checks how the reports were sorted.
QStringList ids(const QList<CrashSummary>& summaries) {
    QStringList out;
    for (const CrashSummary& summary : summaries)
        out << summary.id;
    return out;
}

// Makes summaries that carry an id and nothing else, for markSeen(). The range leaves out its end:
// from 2 to 3 gives one name, from 50 to 150 gives a hundred.
QList<CrashSummary> named(const QString& prefix, int from, int to) {
    QList<CrashSummary> out;
    for (int i = from; i < to; ++i)
        out.append(CrashSummary{prefix + QString::number(i), {}, {}, {}, {}, {}});
    return out;
}

// Reads the file directly and not through CrashReporter, so the tests see what was really stored.
// A missing file, broken JSON and an empty array all give an empty list; an entry that is no
// string comes out as an empty name.
QStringList seenOnDisk() {
    QFile file(CrashReporter::supportDir() + QStringLiteral("/crash-seen.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        names << value.toString();
    return names;
}

// A process id that surely names no process: a child that has exited and been reaped.
qint64 deadPid() {
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    child.waitForStarted();
    // Must be read while QProcess still holds the child: once it has finished, processId() gives
    // 0.
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
}

// The kept copies are looked up by this same path, so the tests that spoil the file and those that
// count its copies agree on which file they mean.
QString seenPath() {
    return CrashReporter::supportDir() + QStringLiteral("/crash-seen.json");
}

// QVERIFY leaves only the function it stands in. If the file cannot be opened, the test is marked
// as failed, but the caller still runs on.
void writeSeen(const QByteArray& content) {
    QFile file(seenPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The content is the process id, a space and the start time in seconds, as beginSession() writes
// it; callers also pass broken forms.
void writeFlag(const QByteArray& content) {
    QFile file(CrashReporter::supportDir() + QStringLiteral("/session.flag"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the early ones rely on it. The flag
// is consulted for diagnostics only until a session has begun in this process, and "no records" is
// printed only until an event has been tracked. A new test that begins a session or tracks an
// event therefore belongs after those that need the untouched process.
class TestCrashReporter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, not just before each test function, so rows cannot see one
    // another's reports, seen list or flag.
    void init() {
        Clock::setSource([] { return kNow; });
        // Removes the folder itself. writeReport() brings it back when needed, and
        // noReportsFolder() relies on its absence.
        QDir(reportsDir()).removeRecursively();
        QFile::remove(CrashReporter::supportDir() + QStringLiteral("/crash-seen.json"));
        QFile::remove(CrashReporter::supportDir() + QStringLiteral("/session.flag"));
        KeptCopyFiles::removeAll(seenPath());
        // take() hands over the noted copies and forgets them. Without this call, copies noted by
        // one test would be counted in the next.
        KeptCopies::shared().take();
    }
    void cleanup() { Clock::setSource({}); }

    // Runs before any session begins in this process, as in the "--diag" self test.
    void diagnosticsBeforeSessionUsesTheFlag() {
        // Picks the sixth line of the text. value() gives an empty string when there are fewer
        // lines, so a text cut short fails the comparison and does not stop the program.
        const auto abnormalLine = [] {
            return CrashReporter::buildDiagnostics({}).text.split(QLatin1Char('\n')).value(5);
        };
        QCOMPARE(abnormalLine(), QStringLiteral("上次异常退出：否"));
        // Nothing but the file changes between the two calls, so the different answer shows that
        // the flag is read anew each time.
        writeFlag("12345 1700000000");
        QCOMPARE(abnormalLine(), QStringLiteral("上次异常退出：是"));
    }

    void diagnosticsWithoutCrashesOrEvents() {
        const QStringList lines = CrashReporter::buildDiagnostics({}).text.split(QLatin1Char('\n'));
        // The ten lines are the smallest text there is: a title, five facts, an empty line, the
        // crash heading, the heading for recent operations and its placeholder. Other tests count
        // on these positions, such as index 5 for the abnormal exit and index 7 for the crash
        // heading.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[0], QStringLiteral("=== 澄帆盘舟 诊断包 ==="));
        QCOMPARE(lines[1], QStringLiteral("时间：2024-05-10T12:00:00Z"));
        QCOMPARE(lines[2], QStringLiteral("版本：") + Analytics::appVersion());
        // The label takes three characters, so a size above 3 means that some value follows it.
        // The value itself depends on the machine.
        QVERIFY(lines[3].startsWith(QStringLiteral("系统：")) && lines[3].size() > 3);
        QVERIFY(lines[4].startsWith(QStringLiteral("机型：")) && lines[4].size() > 3);
        QCOMPARE(lines[5], QStringLiteral("上次异常退出：否"));
        QCOMPARE(lines[6], QString());
        QCOMPARE(lines[7], QStringLiteral("--- 崩溃报告：无 ---"));
        QCOMPARE(lines[8], QStringLiteral("--- 最近操作（不含文件路径）---"));
        QCOMPARE(lines[9], QStringLiteral("（无记录）"));
    }

    void diagnosticsWithSevenCrashes() {
        // Higher numbers are older: report 0 is dated 9 May and report 6 is dated 3 May. Newest
        // first therefore means in the order of their numbers. Each version also carries the
        // number, which ties a time line to its report.
        for (int i = 0; i < 7; ++i) {
            // Only the newest report has a cause and frames; the others have an empty object as
            // body, to show how a block looks when nothing is known.
            const QByteArray body =
                i == 0
                    ? R"({"termination":{"namespace":"SIGNAL","indicator":"Abort trap: 6","code":6},
                            "faultingThread":0,"usedImages":[{"name":"Orvane"}],
                            "threads":[{"frames":[{"imageIndex":0,"symbol":"main","symbolLocation":12},
                                                  {"symbol":"start"}]}]})"
                    : "{}";
            writeReport(QStringLiteral("Orvane-%1.ips").arg(i),
                        header(QStringLiteral("2024-05-0%1T08:00:00Z").arg(9 - i),
                               QStringLiteral("1.%1").arg(i)) +
                            "\n" + body);
        }
        const QList<CrashSummary> reports = CrashReporter::newReports();
        QCOMPARE(reports.size(), 7);
        const QString text = CrashReporter::buildDiagnostics(reports).text;
        const QStringList lines = text.split(QLatin1Char('\n'));
        const qsizetype start = lines.indexOf(QStringLiteral("--- 崩溃报告：7 条 ---"));
        // The heading names all seven reports, although only five of them are written out below
        // it.
        QCOMPARE(start, 7);
        // Six lines: file name, time with version, cause, two frames and an empty line. The code 6
        // is already part of the indicator, so it is not printed a second time.
        const QStringList firstBlock = lines.mid(start + 1, 6);
        QCOMPARE(firstBlock, (QStringList{QStringLiteral("[Orvane-0.ips]"),
                                          QStringLiteral("时间：2024-05-09T08:00:00Z  版本：1.0"),
                                          QStringLiteral("异常：SIGNAL Abort trap: 6"),
                                          QStringLiteral("    Orvane  main+12"),
                                          QStringLiteral("    start"), QString()}));
        // The second block starts at start + 7, right after those six lines. It has no frames, and
        // its empty cause is replaced by a general phrase, so it takes only four lines.
        QCOMPARE(lines.mid(start + 7, 4),
                 (QStringList{QStringLiteral("[Orvane-1.ips]"),
                              QStringLiteral("时间：2024-05-08T08:00:00Z  版本：1.1"),
                              QStringLiteral("异常：异常退出"), QString()}));
        // Reports 5 and 6 are the oldest and are left out. Picking lines by pattern finds a block
        // wherever it stands, so a stray sixth one would show.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral(R"(^\[Orvane-\d\.ips\]$)"))),
                 (QStringList{QStringLiteral("[Orvane-0.ips]"), QStringLiteral("[Orvane-1.ips]"),
                              QStringLiteral("[Orvane-2.ips]"), QStringLiteral("[Orvane-3.ips]"),
                              QStringLiteral("[Orvane-4.ips]")}));
        // After the last block there is one empty line and then the next heading, with no note
        // about the reports left out.
        QVERIFY(
            text.endsWith(QStringLiteral("[Orvane-4.ips]\n时间：2024-05-05T08:00:00Z  版本：1.4\n"
                                         "异常：异常退出\n\n--- 最近操作（不含文件路径）---\n"
                                         "（无记录）")));
    }

    // The text is pasted into mails: report fields and stored event lines from
    // outside must not carry the home folder or the upload settings.
    void diagnosticsHideHomeAndUploadSettings() {
        const QString home = QDir::homePath();
        const QString endpoint = QStringLiteral("https://collect.example.net/ingest");
        const QString token = QStringLiteral("Bearer s3cr3t-t0ken");
        // The reporter can only hide an address and a header value that it knows, so both must be
        // stored before the text is built.
        UserDefaults::setValue(QStringLiteral("analyticsEndpoint"), endpoint);
        // The setting holds the header's name and value together, while the report below repeats
        // the value alone. Hiding only the whole setting text would let the token through.
        UserDefaults::setValue(QStringLiteral("analyticsHeader"),
                               QStringLiteral("Authorization: ") + token);
        // The raw string has a delimiter of its own because the content includes a closing
        // parenthesis followed by a quote, in "open(%1)", which would end a plain raw string
        // early.
        const QString body =
            QStringLiteral(
                R"json({"exception":{"type":"EXC_BAD_ACCESS at %1/Projects/x sent to %2 with %3"},
                     "faultingThread":0,"usedImages":[{"name":"%1/lib/libfoo.so"}],
                     "threads":[{"frames":[{"imageIndex":0,"symbol":"open(%1)"}]}]})json")
                .arg(home, endpoint, token);
        writeReport(QStringLiteral("Orvane-leak.ips"),
                    header(QStringLiteral("2024-05-09T08:00:00Z")) + "\n" + body.toUtf8());
        const QString text = CrashReporter::buildDiagnostics(CrashReporter::newReports()).text;
        // Taken back before the checks, since a failing check returns from the test at once and
        // would leave the settings behind for the following ones.
        UserDefaults::remove(QStringLiteral("analyticsEndpoint"));
        UserDefaults::remove(QStringLiteral("analyticsHeader"));

        QVERIFY2(!text.contains(home), qPrintable(text));
        QVERIFY2(!text.contains(endpoint), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("s3cr3t")), qPrintable(text));
        // The home folder is shortened to "~" and the rest of the path stays, both in the cause
        // and in a frame's image and symbol, so the report remains useful.
        QVERIFY2(text.contains(QStringLiteral("~/Projects/x")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("    ~/lib/libfoo.so  open(~)")), qPrintable(text));
    }

    // Memory first; today's file only while this process has recorded nothing.
    void diagnosticsRecentOperations() {
        Clock::setSource({});
        QFile file(LocalJSONLBackend::todayURL());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The time has a fraction that the text must drop: 1715342400.5 is printed as 1715342400.
        file.write(R"({"name":"scan_done","ts":1715342400.5,"props":{"items":"3"}})"
                   "\n");
        file.close();
        // The event line is the very end of the text, without a line break after it.
        QVERIFY(CrashReporter::buildDiagnostics({}).text.endsWith(
            QStringLiteral("---\n1715342400 scan_done {items=3}")));

        // From here on this process has an event in memory, and init() does not remove it. Tests
        // that expect the "no records" line have to run earlier.
        Analytics::shared().track(QStringLiteral("clean_start"), {{"count", "2"}});
        // Waits for the event to arrive, because the test does not count on it being stored by the
        // time track() returns.
        QTRY_VERIFY(!Analytics::shared().recentSnapshot(1).isEmpty());
        const QString text = CrashReporter::buildDiagnostics({}).text;
        // The comparison starts at the space after the time, as the time of this event is not
        // known beforehand.
        QVERIFY2(text.endsWith(QStringLiteral(" clean_start {count=2}")), qPrintable(text));
        // The two sources are not merged: one event in memory is enough for the whole file to be
        // passed over.
        QVERIFY(!text.contains(QStringLiteral("scan_done")));
    }

    void firstSessionWritesTheFlag() {
        QVERIFY(!CrashReporter::hasStaleSession());
        // The result tells whether an earlier run ended abnormally. With no flag on disk there was
        // none, so it is false.
        QCOMPARE(CrashReporter::beginSession(), false);
        // The flag just written by this very process counts here as well. hasStaleSession() thus
        // cannot tell a crash from a session in progress, so once a session has begun, the answer
        // to use is the one beginSession() returned.
        QVERIFY(CrashReporter::hasStaleSession());
        QFile flag(CrashReporter::supportDir() + QStringLiteral("/session.flag"));
        QVERIFY(flag.open(QIODevice::ReadOnly));
        QCOMPARE(flag.readAll(), QByteArray::number(::getpid()) + " " +
                                     QByteArray::number(kNow.toSecsSinceEpoch()));
        CrashReporter::endSession();
        QVERIFY(!CrashReporter::hasStaleSession());
        CrashReporter::endSession(); // a missing flag is fine
    }

    // A flag means an abnormal exit when its first word is a valid process id and that process is
    // gone. A living process, or a word that cannot be read as an id, gives false.
    void staleFlag_data() {
        QTest::addColumn<QByteArray>("flag");
        QTest::addColumn<bool>("abnormal");
        // Taken once and used in several rows, so that those rows differ only in how the number is
        // written.
        const QByteArray dead = QByteArray::number(deadPid());
        QTest::newRow("dead process") << dead + " 1700000000" << true;
        // The time after the id is not needed for the verdict.
        QTest::newRow("dead process, no time") << dead << true;
        QTest::newRow("leading spaces and sign") << "  +" + dead + " 1" << true;
        QTest::newRow("running process") << QByteArray::number(::getpid()) + " 1" << false;
        // Shows that some other living process counts as well, and not just this one.
        QTest::newRow("parent process") << QByteArray::number(::getppid()) + " 1" << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not a number") << QByteArray("pid 1700000000") << false;
        // The whole word must be a number. If the digits before the "x" were enough, this row
        // would name the dead process and give true.
        QTest::newRow("digits and letters") << dead + "x 1" << false;
        // The number is 2^32 + 1, one that no 32-bit id can hold. It counts as unreadable, and so
        // not as a crash, although no process has it.
        QTest::newRow("beyond 32 bits") << QByteArray("4294967297 1") << false;
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe 1") << false;
    }
    void staleFlag() {
        QFETCH(QByteArray, flag);
        QFETCH(bool, abnormal);
        writeFlag(flag);
        // The old flag has to be judged before it is overwritten: afterwards the file names this
        // process, which is running, and the answer would be lost.
        QCOMPARE(CrashReporter::beginSession(), abnormal);
        // Whatever the old flag said, this run's flag replaces it.
        QFile written(CrashReporter::supportDir() + QStringLiteral("/session.flag"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The space belongs to the comparison, so that a longer id starting with the same digits
        // does not pass.
        QVERIFY(written.readAll().startsWith(QByteArray::number(::getpid()) + " "));
    }

    // Once a session has begun, the diagnostics take their answer from setLastAbnormal() and no
    // longer from the flag. The flag stays in place throughout this test while the line changes
    // from no to yes.
    void diagnosticsAfterSessionUseLastAbnormal() {
        const auto abnormalLine = [] {
            return CrashReporter::buildDiagnostics({}).text.split(QLatin1Char('\n')).value(5);
        };
        CrashReporter::beginSession(); // this run's own flag must not read as a crash
        CrashReporter::setLastAbnormal(false);
        QCOMPARE(abnormalLine(), QStringLiteral("上次异常退出：否"));
        CrashReporter::setLastAbnormal(true);
        QCOMPARE(abnormalLine(), QStringLiteral("上次异常退出：是"));
        // The value belongs to the process and init() does not reset it, so the test puts it back
        // itself.
        CrashReporter::setLastAbnormal(false);
    }

    // A report is listed if it is a plain file directly in the folder, its name starts with the
    // application's name in the same case and ends in ".ips", it is not hidden and its content is
    // valid UTF-8. Each file below other than the first two breaks one of these rules.
    void listsOnlyThisApplicationsReports() {
        writeReport(QStringLiteral("Orvane-2024-05-09-080000.ips"), header("x"));
        writeReport(QStringLiteral("Orvane Helper.ips"), header("x"));
        writeReport(QStringLiteral("OtherApp-2024-05-09-080000.ips"), header("x"));
        writeReport(QStringLiteral("Orvane-2024-05-09-080000.crash"), header("x"));
        writeReport(QStringLiteral("Orvane.ips.bak"), header("x"));
        writeReport(QStringLiteral(".Orvane-hidden.ips"), header("x"));
        writeReport(QStringLiteral("orvane-lowercase.ips"), header("x"));
        // The byte C3 opens a two-byte character, but 28 cannot continue one, so this is not UTF-8
        // and the report is left out. A header that is readable text but no JSON is still listed,
        // as the rows of parsing() show.
        writeReport(QStringLiteral("Orvane-binary.ips"), QByteArray("{\"a\":\"\xc3\x28\"}"));
        // The name alone would fit; being a folder rules it out.
        QDir().mkpath(reportsDir() + QStringLiteral("/Orvane-folder.ips"));
        QDir().mkpath(reportsDir() + QStringLiteral("/sub"));
        writeReport(QStringLiteral("sub/Orvane-nested.ips"), header("x"));

        QStringList found = ids(CrashReporter::newReports());
        // The time "x" cannot be read and the modification dates are all equal, so the order of
        // the two is not determined by their dates. Sorting by name makes the comparison steady.
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral("Orvane Helper.ips"),
                                     QStringLiteral("Orvane-2024-05-09-080000.ips")}));
        // The same rules hold for the recent reports, so the count is again two.
        QCOMPARE(ids(CrashReporter::recentReports(72, 10)).size(), 2);
    }

    // The folder need not exist: an account without any report gets empty lists and no error.
    void noReportsFolder() {
        QVERIFY(CrashReporter::newReports().isEmpty());
        QVERIFY(CrashReporter::recentReports(72, 3).isEmpty());
    }

    void newestFirstByReportTime() {
        writeReport(QStringLiteral("Orvane-a.ips"), header(QStringLiteral("2024-05-01T08:00:00Z")));
        writeReport(QStringLiteral("Orvane-b.ips"), header(QStringLiteral("2024-05-03T08:00:00Z")));
        // 08:00 at two hours ahead of UTC is 06:00 UTC. If the offset were ignored, this report
        // would count as 08:00 and move ahead of report d, which falls back to 07:00.
        writeReport(QStringLiteral("Orvane-c.ips"),
                    header(QStringLiteral("2024-05-02T08:00:00+02:00")));
        // No readable time: the modification date decides.
        writeReport(QStringLiteral("Orvane-d.ips"),
                    header(QStringLiteral("2024-05-02 09:00:00 +0000")),
                    QDateTime(QDate(2024, 5, 2), QTime(7, 0), Qt::UTC));
        const QList<CrashSummary> reports = CrashReporter::newReports();
        QCOMPARE(ids(reports),
                 (QStringList{"Orvane-b.ips", "Orvane-d.ips", "Orvane-c.ips", "Orvane-a.ips"}));
        // Proves the conversion by value and not only by order. The next check shows that report d
        // got its modification date, 07:00, and not the 09:00 written in its header.
        QCOMPARE(reports[2].date, QDateTime(QDate(2024, 5, 2), QTime(6, 0), Qt::UTC));
        QCOMPARE(reports[1].date, QDateTime(QDate(2024, 5, 2), QTime(7, 0), Qt::UTC));
        QCOMPARE(reports[0].url,
                 QUrl::fromLocalFile(reportsDir() + QStringLiteral("/Orvane-b.ips")));
    }

    void seenReportsAreNotNew() {
        writeReport(QStringLiteral("Orvane-1.ips"), header(QStringLiteral("2024-05-01T08:00:00Z")));
        writeReport(QStringLiteral("Orvane-2.ips"), header(QStringLiteral("2024-05-02T08:00:00Z")));
        CrashReporter::markSeen(CrashReporter::newReports());
        QVERIFY(CrashReporter::newReports().isEmpty());
        // Names are stored in the order in which they were passed, and newReports() lists the
        // newest first, so report 2 comes before report 1.
        QCOMPARE(seenOnDisk(), (QStringList{"Orvane-2.ips", "Orvane-1.ips"}));

        writeReport(QStringLiteral("Orvane-3.ips"), header(QStringLiteral("2024-05-03T08:00:00Z")));
        QCOMPARE(ids(CrashReporter::newReports()), QStringList{"Orvane-3.ips"});
        // Seen reports stay listed among the recent ones.
        QCOMPARE(CrashReporter::recentReports(72, 5).size(), 3);

        // The file is the only memory of what was seen. Once it is gone, all three reports are new
        // again, so nothing is remembered in the process.
        QFile::remove(CrashReporter::supportDir() + QStringLiteral("/crash-seen.json"));
        QCOMPARE(CrashReporter::newReports().size(), 3);
    }

    // Each content names the report, yet none may hide it. One entry of the wrong type spoils the
    // whole list, and the valid names beside it are not used.
    void malformedSeenFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("[\"Orvane-1.ips\"");
        QTest::newRow("an object") << QByteArray(R"({"Orvane-1.ips":true})");
        QTest::newRow("a number among the names") << QByteArray(R"(["Orvane-1.ips",2])");
    }
    void malformedSeenFile() {
        QFETCH(QByteArray, content);
        writeReport(QStringLiteral("Orvane-1.ips"), header(QStringLiteral("2024-05-01T08:00:00Z")));
        writeSeen(content);
        // An unreadable list counts as empty. The user may thus be told of a report twice, but a
        // new crash is not lost.
        QCOMPARE(ids(CrashReporter::newReports()), QStringList{"Orvane-1.ips"});
        CrashReporter::markSeen(CrashReporter::newReports());
        // The new file starts over with the marked names; nothing is taken from the spoilt text.
        QCOMPARE(seenOnDisk(), QStringList{"Orvane-1.ips"});

        // What could not be read was kept beside it first, byte for byte, and told.
        QCOMPARE(KeptCopyFiles::contents(seenPath()), QList<QByteArray>{content});
        // The comparison above has shown that there is exactly one copy, so the list is not empty
        // here.
        const QString kept = KeptCopyFiles::paths(seenPath()).constFirst();
        QCOMPARE(KeptCopies::shared().take(), (QList<KeptCopies::Copy>{{seenPath(), kept}}));
        // The file now reads, so the next write keeps nothing more.
        CrashReporter::markSeen(named(QStringLiteral("Orvane-"), 2, 3));
        QCOMPARE(KeptCopyFiles::paths(seenPath()), QStringList{kept});
        QVERIFY(KeptCopies::shared().take().isEmpty());

        // Spoilt again later, in the same second: kept under another name.
        const QByteArray later = content + "\n";
        writeSeen(later);
        CrashReporter::markSeen(named(QStringLiteral("Orvane-"), 3, 4));
        // The first copy is still there unchanged. The pinned clock gives both copies the same
        // time, so a name made from the time alone would have overwritten it.
        QCOMPARE(KeptCopyFiles::contents(seenPath()), (QList<QByteArray>{content, later}));
        QCOMPARE(KeptCopies::shared().take().size(), 1);
    }

    void readableOrMissingSeenFileIsNotKept_data() {
        QTest::addColumn<QByteArray>("content"); // null: no file
        // A null array stands for "no file at all", which is not the same as a file with empty
        // content.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("no names") << QByteArray("[]");
        QTest::newRow("names") << QByteArray(R"(["Orvane-0.ips"])");
    }
    void readableOrMissingSeenFileIsNotKept() {
        QFETCH(QByteArray, content);
        if (!content.isNull())
            writeSeen(content);
        CrashReporter::markSeen(named(QStringLiteral("Orvane-"), 1, 2));
        // On a list, endsWith() compares the last entry as a whole: the new name is appended after
        // those already stored.
        QVERIFY(seenOnDisk().endsWith(QStringLiteral("Orvane-1")));
        QVERIFY(KeptCopyFiles::paths(seenPath()).isEmpty());
        QVERIFY(KeptCopies::shared().take().isEmpty());
    }

    void seenNamesAreCapped() {
        // The first call stores 150 names. The second passes 110, of which ten are known, so there
        // are 250 different ones; the oldest 50 go and old-50 becomes the first. Were the ten
        // stored twice, there would be 260 and the list would start at old-60.
        CrashReporter::markSeen(named(QStringLiteral("old-"), 0, 150));
        CrashReporter::markSeen(named(QStringLiteral("old-"), 140, 150) +
                                named(QStringLiteral("new-"), 0, 100));
        // Names already there keep their place; only the newest 200 stay.
        QCOMPARE(seenOnDisk(), ids(named(QStringLiteral("old-"), 50, 150) +
                                   named(QStringLiteral("new-"), 0, 100)));
    }

    void recentReportsWindow() {
        // The two times run against each other: report 0 has the earliest report time, 00:00, but
        // the latest modification, 11:00; report 4 has 04:00 and 07:00. So the result shows which
        // of them is used for sorting.
        for (int i = 0; i < 5; ++i)
            writeReport(QStringLiteral("Orvane-%1.ips").arg(i),
                        header(QStringLiteral("2024-05-10T0%1:00:00Z").arg(i)),
                        kNow.addSecs(-3600 * (i + 1)));
        // By its report time this would be the newest of all, but the file was last modified 73
        // hours ago. Only the modification date decides about the window, so it is left out.
        writeReport(QStringLiteral("Orvane-old.ips"),
                    header(QStringLiteral("2024-05-10T11:00:00Z")), kNow.addSecs(-73 * 3600));
        // Exactly 72 hours old, which still counts. Its report time lies nine days back and puts
        // it last in the list.
        writeReport(QStringLiteral("Orvane-edge.ips"),
                    header(QStringLiteral("2024-05-01T00:00:00Z")), kNow.addSecs(-72 * 3600));
        // Sorting comes before cutting. Keeping the three most recently modified files first would
        // have given reports 0, 1 and 2.
        QCOMPARE(ids(CrashReporter::recentReports(72, 3)),
                 (QStringList{"Orvane-4.ips", "Orvane-3.ips", "Orvane-2.ips"}));
        QCOMPARE(ids(CrashReporter::recentReports(72, 10)),
                 (QStringList{"Orvane-4.ips", "Orvane-3.ips", "Orvane-2.ips", "Orvane-1.ips",
                              "Orvane-0.ips", "Orvane-edge.ips"}));
        // A limit of zero means no reports, not "no limit".
        QCOMPARE(CrashReporter::recentReports(72, 0).size(), 0);
    }

    void parsing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QStringList>("frames");

        const QByteArray head = header(QStringLiteral("2024-05-09T08:00:00Z"), "2.3.1");
        const auto withBody = [&](const char* body) { return head + "\n" + QByteArray(body); };
        // Gives one thread and a list of one image, so 0 is the only image index that finds a
        // name.
        const auto thread = [&](const char* frames) {
            return head + "\n" +
                   QByteArray(
                       R"({"faultingThread":0,"usedImages":[{"name":"Orvane"}],"threads":[{"frames":[)") +
                   frames + "]}]}";
        };

        QTest::newRow("one line") << head << "2.3.1"
                                  << "" << QStringList();
        // The header is the first line that is not empty, not simply the first line.
        QTest::newRow("empty lines before the header")
            << "\n\n" + withBody(R"({"exception":{"type":"EXC_CRASH"}})") << "2.3.1"
            << "EXC_CRASH" << QStringList();
        // A header that cannot be read costs only its own fields: the version becomes "?", and the
        // report is still listed.
        QTest::newRow("header not JSON") << QByteArray("Process: Orvane\n{}") << "?"
                                         << "" << QStringList();
        QTest::newRow("version of another type") << QByteArray(R"({"app_version":5})") << "?"
                                                 << "" << QStringList();
        QTest::newRow("body not JSON") << head + "\nnot json"
                                       << "2.3.1"
                                       << "" << QStringList();
        // The code is added to the indicator only when it is not in it yet; here "5" already ends
        // the text.
        QTest::newRow("code already in the indicator")
            << withBody(
                   R"({"termination":{"namespace":"SIGNAL","indicator":"Trace/BPT trap: 5","code":5}})")
            << "2.3.1"
            << "SIGNAL Trace/BPT trap: 5" << QStringList();
        QTest::newRow("code without indicator")
            << withBody(R"({"termination":{"namespace":"SIGNAL","code":9}})") << "2.3.1"
            << "SIGNAL 9" << QStringList();
        // A code has to be a JSON number. Written as text it is dropped, and only the namespace
        // remains.
        QTest::newRow("code as text counts as absent")
            << withBody(R"({"termination":{"namespace":"SIGNAL","code":"9"}})") << "2.3.1"
            << "SIGNAL" << QStringList();
        // An empty termination gives no text, so the exception type is used in its place.
        QTest::newRow("empty termination, exception type")
            << withBody(R"({"termination":{},"exception":{"type":"EXC_BAD_ACCESS"}})") << "2.3.1"
            << "EXC_BAD_ACCESS" << QStringList();
        QTest::newRow("termination wins over exception")
            << withBody(R"({"termination":{"indicator":"Abort"},"exception":{"type":"EXC_CRASH"}})")
            << "2.3.1"
            << "Abort" << QStringList();
        // Only the type is taken from an exception. Other fields, such as the signal, do not
        // replace it.
        QTest::newRow("exception without type")
            << withBody(R"({"exception":{"signal":"SIGSEGV"}})") << "2.3.1"
            << "" << QStringList();
        // A frame line is the image name, two spaces, the symbol and "+" with the offset, and a
        // part that is absent or of the wrong type is left out. Indexes 3 and -1 match no image,
        // so only the symbol stays. The empty object and the plain text give no line at all, which
        // makes seven lines from nine entries.
        QTest::newRow("frame kinds")
            << thread(R"({"imageIndex":0,"symbol":"main","symbolLocation":42},
                        {"symbol":"main","symbolLocation":42},
                        {"symbolLocation":42},
                        {},
                        {"imageIndex":0},
                        {"imageIndex":3,"symbol":"far"},
                        {"imageIndex":-1,"symbol":"negative"},
                        {"imageIndex":0,"symbol":"typed","symbolLocation":"7"},
                        "not an object")")
            << "2.3.1"
            << "" << QStringList{"Orvane  main+42", "main+42",      "+42", "Orvane", "far",
                                 "negative",        "Orvane  typed"};
        // Threads are counted from 0, so index 1 needs a second thread. No other thread is shown
        // in its place, since its frames would mislead.
        QTest::newRow("faulting thread out of range")
            << head + "\n" + R"({"faultingThread":1,"threads":[{"frames":[{"symbol":"a"}]}]})"
            << "2.3.1"
            << "" << QStringList();
        QTest::newRow("negative faulting thread")
            << head + "\n" + R"({"faultingThread":-1,"threads":[{"frames":[{"symbol":"a"}]}]})"
            << "2.3.1"
            << "" << QStringList();
        QTest::newRow("second thread")
            << head + "\n" +
                   R"({"faultingThread":1,"threads":[{"frames":[{"symbol":"a"}]},{"frames":[{"symbol":"b"}]}]})"
            << "2.3.1"
            << "" << QStringList{"b"};

        QByteArray many;
        QStringList twelve;
        // Builds forty frames but expects only the first twelve, the ones nearest to the crash
        // point in the list's order.
        for (int i = 0; i < 40; ++i) {
            many += (i ? "," : "") + QByteArray(R"({"symbol":"f)") + QByteArray::number(i) + "\"}";
            if (i < 12)
                twelve << QStringLiteral("f%1").arg(i);
        }
        QTest::newRow("forty frames") << thread(many.constData()) << "2.3.1"
                                      << "" << twelve;
    }
    void parsing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, version);
        QFETCH(QString, exception);
        QFETCH(QStringList, frames);
        writeReport(QStringLiteral("Orvane-case.ips"), content);
        const QList<CrashSummary> reports = CrashReporter::newReports();
        // Checked before the list is indexed: a failed comparison leaves the test, so reports[0]
        // is not reached on an empty list.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].id, QStringLiteral("Orvane-case.ips"));
        QCOMPARE(reports[0].version, version);
        QCOMPARE(reports[0].exception, exception);
        QCOMPARE(reports[0].topFrames, frames);
    }

    void reportTime_data() {
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QDateTime>("date");
        // Differs from the times in the rows and from the pinned clock, so a result equal to it
        // can only come from the file's modification date.
        const QDateTime modified(QDate(2024, 4, 1), QTime(9, 30), Qt::UTC);
        QTest::newRow("UTC") << "2024-05-09T08:00:00Z"
                             << QDateTime(QDate(2024, 5, 9), QTime(8, 0), Qt::UTC);
        // 08:00 at five and a half hours behind UTC is 13:30 UTC.
        QTest::newRow("offset") << "2024-05-09T08:00:00-05:30"
                                << QDateTime(QDate(2024, 5, 9), QTime(13, 30), Qt::UTC);
        QTest::newRow("system report style") << "2024-05-09 08:00:00.00 +0200" << modified;
        // Without a zone the moment is ambiguous, so the text is not used, neither as UTC nor as
        // local time.
        QTest::newRow("no zone") << "2024-05-09T08:00:00" << modified;
        // February 2024 has 29 days. The date is refused and not carried over into March.
        QTest::newRow("no such day") << "2024-02-30T08:00:00Z" << modified;
        QTest::newRow("empty") << "" << modified;
    }
    void reportTime() {
        QFETCH(QString, timestamp);
        QFETCH(QDateTime, date);
        // Must stay equal to the modification date in the data function, which the rows with an
        // unreadable time expect.
        writeReport(QStringLiteral("Orvane-time.ips"), header(timestamp),
                    QDateTime(QDate(2024, 4, 1), QTime(9, 30), Qt::UTC));
        const QList<CrashSummary> reports = CrashReporter::newReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].date.toUTC(), date);
    }
};

// Q_OBJECT stands in a .cpp and not in a header, so the .moc file has to be included after the
// class.
ORVANE_TEST_MAIN(TestCrashReporter)
#include "tst_crashreporter.moc"
