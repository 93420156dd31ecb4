/*
 * Checks how the application starts and quits, both inside the test process and as a real child
 * process in a temporary home folder. A run writes a session flag holding its process id; an
 * orderly quit removes it, while a killed run leaves it for the next start to report. The
 * in-process tests read recorded events from the shared Analytics object, and the child tests read
 * them back from JSONL files on disk. Child tests follow a fixed path: start, wait for the flag,
 * send a signal, wait for the end, then read the files.
 */
#include "TestMain.h"

#include "AgentStandIn.h"
#include "ProcessTable.h"
#include "ai/WorkBuddyRuntime.h"
#include "app/OrvaneApp.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/LocalJSONLBackend.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// The day is put after a literal 0, so it must be a single digit: 3 gives "2024-05-03T08:00:00Z",
// but 10 would give "2024-05-010T08:00:00Z".
QByteArray reportContent(int day) {
    return QStringLiteral("{\"app_name\":\"Orvane\",\"timestamp\":\"2024-05-0%1T08:00:00Z\"}\n{}")
        .arg(day)
        .toUtf8();
}

// QVERIFY returns only from this helper, so after a failed open the calling test still goes on.
// The file names depend on the index alone, so a second call for the same home overwrites the
// first reports instead of adding to them.
void writeReports(const QString& home, int count) {
    const QString dir = home + QStringLiteral("/Library/Logs/DiagnosticReports");
    QDir().mkpath(dir);
    for (int i = 1; i <= count; ++i) {
        QFile file(dir + QStringLiteral("/Orvane-2024-05-0%1-080000.ips").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reportContent(i));
    }
}

// One home folder for runs of the real executable, with automatic update checks
// off so that nothing leaves the machine.
class ChildHome {
public:
    ChildHome() {
        const QString home = m_dir.path();
        QDir().mkpath(home + QStringLiteral("/.config/Orvane"));
        QFile settings(home + QStringLiteral("/.config/Orvane/Orvane.conf"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[General]\nupdateAutoCheck=false\n");
        // The inherited environment is the base, and the inserts replace its HOME and XDG values.
        // Without them a session that sets XDG_DATA_HOME itself would send the child's files
        // outside the temporary folder.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"),
                             home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        // The offscreen platform lets the child create its windows on a machine without a display.
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QString path() const { return m_dir.path(); }
    QString flagPath() const {
        return m_dir.path() + QStringLiteral("/.local/share/Orvane/session.flag");
    }
    // A missing file reads as empty, which lets start() poll before the child has written its
    // flag.
    QByteArray flag() const {
        QFile file(flagPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the application and waits until it has begun its crash session
    // (its termination handling is in place by then).
    void start(QProcess& process) const {
        process.setProcessEnvironment(m_environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(ORVANE_BINARY), {});
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        // The flag must name this very process, because the flag of a killed earlier run may still
        // be there. The space ends the number, so process 123 does not match a flag that begins
        // with "1234 ".
        const QByteArray prefix = QByteArray::number(process.processId()) + ' ';
        QTRY_VERIFY_WITH_TIMEOUT(flag().startsWith(prefix), 10000);
    }

    // Every usage event of the start-up and the delegate written to the local
    // files, in order, as "name {k=v,...}". The first scan, which the window's
    // overview screen starts, records events of its own; they are left out.
    QStringList events() const {
        QStringList out;
        const QDir dir(m_dir.path() + QStringLiteral("/.local/share/Orvane/analytics"));
        for (const QString& name :
             dir.entryList({QStringLiteral("events-*.jsonl")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n')) {
                // A file that ends in a newline leaves an empty last piece after the split.
                if (line.isEmpty())
                    continue;
                const QJsonObject event = QJsonDocument::fromJson(line).object();
                if (event.value(QStringLiteral("name"))
                        .toString()
                        .startsWith(QLatin1String("scan_")))
                    continue;
                QStringList props;
                const QJsonObject map = event.value(QStringLiteral("props")).toObject();
                // toString() gives an empty string for a value that is not a JSON string, so a
                // count shows up as "count=3" only if it was recorded as text.
                for (auto it = map.begin(); it != map.end(); ++it)
                    props << it.key() + QLatin1Char('=') + it.value().toString();
                props.sort();
                QString text = event.value(QStringLiteral("name")).toString();
                if (!props.isEmpty())
                    text += QStringLiteral(" {") + props.join(QLatin1Char(',')) + QLatin1Char('}');
                out << text;
            }
        }
        return out;
    }

    // The events of the last run: those from its "app_launch" on.
    QStringList lastRunEvents() const {
        // Searches backwards for the newest launch and leaves that entry out, so a run without
        // further events gives an empty list. The placeholder entry at the end keeps "no launch at
        // all" from passing as such a run.
        const QStringList all = events();
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all[i].startsWith(QStringLiteral("app_launch")))
                return all.mid(i + 1);
        }
        return {QStringLiteral("no launch recorded")};
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};

// Returns once the child has ended, so callers can read its exit status and its files straight
// away.
void stopWith(QProcess& process, int signal) {
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
}

QStringList snapshotSince(const QString& mark) {
    const QStringList lines = Analytics::shared().recentSnapshot(int(Analytics::kRecentLimit));
    // The pattern is anchored at both ends, so the mark matches only as a whole event name after
    // the leading number. If no mark is found, the index is -1 and mid(0) returns the whole
    // snapshot.
    const qsizetype at =
        lines.lastIndexOf(QRegularExpression(QStringLiteral("^\\d+ ") + mark + '$'));
    QStringList out;
    for (const QString& line : lines.mid(at + 1))
        out << line.section(QLatin1Char(' '), 1);
    return out;
}

} // namespace

// Qt Test runs the slots in the order of their declaration. The first two tests share this
// process's settings, analytics and home folder, while the child tests each create a ChildHome of
// their own.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The in-process start-up must not reach the real distribution address.
        UserDefaults::setValue(QStringLiteral("updateAutoCheck"), false);
    }

    // The agent server goes with the application, also one that ignores the
    // termination request and has a child of its own that does too. (First: after
    // a quit no server starts in this process.)
    void quitEndsTheAgentServer() {
        if (AgentStandIn::systemNode().isEmpty())
            QSKIP("no node on this machine");
        AgentStandIn::install();
        // Old records go first, so the last "start" record read below belongs to the server
        // started here.
        AgentStandIn::clearRecords();
        AgentStandIn::setControl({{"ignoreTerm", true}, {"helper", true}});
        WorkBuddyRuntime runtime(AgentStandIn::timings(), WorkBuddyRuntime::Locations::standard(),
                                 {});
        QCOMPARE(runtime.startServer().kind, WorkBuddyRuntime::Availability::Kind::running);
        const qint64 server = AgentStandIn::records(QStringLiteral("start"))
                                  .constLast()
                                  .value(QStringLiteral("pid"))
                                  .toInteger();

        AppDelegate delegate;
        // The quit is queued because quit() does nothing before the event loop runs; exec() then
        // delivers it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
        QCoreApplication::exec();
        // The result is stored and checked last. A failing QVERIFY returns at once and would skip
        // the clean-up, leaving the stubborn processes running.
        const bool ended = ProcessTable::groupEndsWithin(server, 10s);
        ProcessTable::killGroup(server);
        AgentStandIn::uninstall();
        QVERIFY(ended);
    }

    // Start-up and delegate in this process, after a run that was killed and left
    // three crash reports behind.
    void inProcessStartAfterKilledRun() {
        QProcess child;
        child.start(QStringLiteral("/bin/true"), {});
        QVERIFY(child.waitForStarted());
        // The id is taken while the child runs and used after it has been waited for, which gives
        // a number that really belonged to a process that is now gone.
        const qint64 deadPid = child.processId();
        QVERIFY(child.waitForFinished());
        QFile flag(CrashReporter::supportDir() + QStringLiteral("/session.flag"));
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.write(QByteArray::number(deadPid) + " 1700000000");
        flag.close();
        writeReports(QDir::homePath(), 3);
        // Set before OrvaneApp is constructed, so the snapshot covers events from both the
        // constructor and the launch call.
        Analytics::shared().track(QStringLiteral("mark_start"));

        OrvaneApp app;
        QVERIFY(CrashReporter::lastAbnormal());
        // The constructor has already replaced the dead run's flag with one for this process.
        QVERIFY(flag.open(QIODevice::ReadOnly));
        QVERIFY(flag.readAll().startsWith(QByteArray::number(QCoreApplication::applicationPid()) +
                                          ' '));
        flag.close();

        app.delegate().applicationDidFinishLaunching();
        QCOMPARE(snapshotSince(QStringLiteral("mark_start")),
                 (QStringList{QStringLiteral("app_launch {os=%1,version=%2}")
                                  .arg(SystemInfo::osVersion(), Analytics::appVersion()),
                              QStringLiteral("crash_detected {kind=abnormal_exit}"),
                              QStringLiteral("crash_detected {count=3,kind=ips}")}));
        // Reports that were counted once are no longer new, so a later start would not count them
        // again.
        QVERIFY(CrashReporter::newReports().isEmpty());

        // Quitting the application runs the delegate's termination work.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
        QCoreApplication::exec();
        QVERIFY(!CrashReporter::hasStaleSession());
        // The snapshot above comes from memory; this shows that the event also reached the file.
        QFile today(LocalJSONLBackend::todayURL());
        QVERIFY(today.open(QIODevice::ReadOnly));
        QVERIFY(today.readAll().contains("{\"name\":\"crash_detected\""));
    }

    // A logout (SIGTERM), an interrupt or a hang-up quits in order: the run flag
    // goes, the events are written, and the next start sees no crash.
    void quitsInOrderOnSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quitsInOrderOnSignal() {
        QFETCH(int, signal);
        ChildHome home;
        QProcess first;
        home.start(first);
        stopWith(first, signal);
        // A signal left to its default action would end the process by that signal, which QProcess
        // reports as CrashExit.
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(home.flagPath()));
        QCOMPARE(home.events().size(), 1);
        QVERIFY(home.events().constFirst().startsWith(QStringLiteral("app_launch {os=")));

        QProcess second;
        home.start(second);
        stopWith(second, SIGTERM);
        QCOMPARE(second.exitCode(), 0);
        // Two launches and nothing else, so the second start found no leftover flag.
        QCOMPARE(home.events().size(), 2);
        QCOMPARE(home.lastRunEvents(), QStringList());
    }

    // SIGKILL cannot be handled, so the flag survives. The second start reports the abnormal exit
    // and the three reports, and the third start must report neither.
    void killedRunIsReportedOnce() {
        ChildHome home;
        QProcess killed;
        home.start(killed);
        stopWith(killed, SIGKILL);
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(home.flagPath()));
        writeReports(home.path(), 3);

        QProcess second;
        home.start(second);
        stopWith(second, SIGTERM);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(home.lastRunEvents(), (QStringList{"crash_detected {kind=abnormal_exit}",
                                                    "crash_detected {count=3,kind=ips}"}));

        QProcess third;
        home.start(third);
        stopWith(third, SIGTERM);
        QCOMPARE(home.lastRunEvents(), QStringList());
        QVERIFY(!QFile::exists(home.flagPath()));
    }
};

// The Q_OBJECT class is defined in this source file, so moc's output has to be included here,
// after the full class definition.
ORVANE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
