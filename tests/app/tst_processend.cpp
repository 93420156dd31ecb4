#include "TestMain.h"

#include "ai/AIBridge.h"
#include "ai/EvidenceCollector.h"
#include "ai/ServeConsole.h"
#include "app/BackgroundTasks.h"
#include "platform/EventThread.h"
#include "platform/ProcessEnd.h"
#include "scan/ScanEngine.h"
#include "telemetry/Analytics.h"
#include "telemetry/LocalJSONLBackend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char* const kBusySwitch = "--exit-while-busy";
const char* const kEndedLine = "ended with the work going on\n";
const char* const kLeakSwitch = "--leak-and-end";
const char* const kTrackSwitch = "--track-and-end";

// Counted by the tasks, which outlive main(): a plain atomic needs no destructor.
std::atomic<long> g_rounds{0};

// What detached background work does with a process-wide object, over and over.
std::function<void()> workOn(const QString& what) {
    if (what == QLatin1String("event thread"))
        return [] { EventThread::agent().post([] {}); };
    if (what == QLatin1String("AI settings"))
        return [] { [[maybe_unused]] const AIConfig copy = AIBridge::shared().config(); };
    if (what == QLatin1String("analysis prompt"))
        return [] { [[maybe_unused]] const QString prompt = AIBridge::analysisPrompt({}); };
    if (what == QLatin1String("scan rules"))
        return [] {
            for (const ScanEngine::Rule& rule : ScanEngine::protectedRules())
                [[maybe_unused]] const QString path = QString::fromUtf8(rule.path);
        };
    if (what == QLatin1String("console patterns"))
        return [] {
            ServeConsole console{QStringLiteral("/nonexistent-folder/wb-serve.log"), QString()};
            console.feed("ready\nPassword abcdefghijklmnopqrstuvwxyz\n");
        };
    if (what == QLatin1String("README names"))
        return [] {
            [[maybe_unused]] const auto none =
                EvidenceCollector::readmeSnippet(QStringLiteral("/nonexistent-folder"));
        };
    return {};
}

// The child: background tasks keep using `what` while the process ends, as when
// the application quits during a batch judgement. It ends as the application and
// the self tests do, with a line for standard output still in the buffer.
int exitWhileBusy(int argc, char** argv, const QString& what) {
    QCoreApplication app(argc, argv);
    const std::function<void()> work = workOn(what);
    if (!work)
        return 2;
    // Made on the main thread and running, as in the application long before a
    // quit; the settings with texts of their own.
    EventThread::agent().run([] {});
    AIConfig config = AIBridge::shared().config();
    config.baseURL = QStringLiteral("https://models.example/v1/") + QString(200, QLatin1Char('u'));
    config.model = QStringLiteral("model-") + QString(200, QLatin1Char('m'));
    AIBridge::shared().setConfig(config);
    work();
    for (int task = 0; task < 8; ++task) {
        BackgroundTasks::start([work] {
            for (;;) {
                work();
                ++g_rounds;
            }
        });
    }
    const QDeadlineTimer deadline(5'000);
    while (g_rounds.load() < 10'000 && !deadline.hasExpired())
        QThread::msleep(1);
    std::fputs(kEndedLine, stdout);
    ProcessEnd::exitNow(0);
}

char* volatile g_lost = nullptr;

// The child of the leak check: one block lost, then the end every run has.
int leakAndEnd(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Lost on a thread that is gone by the end, so no stack still points at it.
    std::thread([] {
        g_lost = new char[256];
        g_lost = nullptr;
    }).join();
    ProcessEnd::exitNow(0);
}

// The child of the usage-event check: an event on its way to disk as the process
// ends, its write started and not waited for.
int trackAndEnd(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Analytics::shared().track(QStringLiteral("end_of_run"));
    Analytics::shared().flushSync(0);
    ProcessEnd::exitNow(0);
}

} // namespace

class TestProcessEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWhileBackgroundWorkGoesOn_data() {
        QTest::addColumn<QString>("what");
        for (const char* what : {"event thread", "AI settings", "analysis prompt", "scan rules",
                                 "console patterns", "README names"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }

    // A fault at the end shows in some runs only: each row runs the child 40 times.
    // Qt's complaints (such as a lock destroyed while held) come before most crashes,
    // so the child must also say nothing on standard error.
    void endsWhileBackgroundWorkGoesOn() {
        QFETCH(QString, what);
        for (int run = 0; run < 40; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kBusySwitch), what});
            QVERIFY(child.waitForStarted());
            if (!child.waitForFinished(30'000)) {
                child.kill();
                child.waitForFinished();
                QFAIL(qPrintable(QStringLiteral("run %1 did not end").arg(run + 1)));
            }
            const QByteArray errors = child.readAllStandardError();
            const QString said = QString::fromLocal8Bit(errors);
            QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                     qPrintable(QStringLiteral("run %1 crashed: %2").arg(run + 1).arg(said)));
            QVERIFY2(errors.isEmpty(),
                     qPrintable(QStringLiteral("run %1 said: %2").arg(run + 1).arg(said)));
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(child.readAllStandardOutput(), QByteArray(kEndedLine));
        }
    }

    // Usage events whose write is under way when the process ends are written.
    void usageEventsOnTheirWayReachTheDisk() {
        QFile::remove(LocalJSONLBackend::todayURL());
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kTrackSwitch)});
        QVERIFY(child.waitForFinished(60'000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QFile today(LocalJSONLBackend::todayURL());
        QVERIFY(today.open(QIODevice::ReadOnly));
        QVERIFY(today.readAll().contains("{\"name\":\"end_of_run\""));
    }

    // Exit handlers do not run at the end, and with them would go the leak
    // checker's check: a leak must still fail the run.
    void leakFoundAtTheEndFailsTheRun() {
#if defined(__SANITIZE_ADDRESS__)
        if (qEnvironmentVariable("ASAN_OPTIONS").contains(QLatin1String("detect_leaks=0")))
            QSKIP("the leak checker is switched off");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLeakSwitch)});
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray errors = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() != 0, errors.constData());
        QVERIFY2(errors.contains("LeakSanitizer"), errors.constData());
#else
        QSKIP("built without the leak checker");
#endif
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kBusySwitch) == 0)
        return exitWhileBusy(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], kLeakSwitch) == 0)
        return leakAndEnd(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], kTrackSwitch) == 0)
        return trackAndEnd(argc, argv);
    return orvaneTestMain<TestProcessEnd>(argc, argv);
}

#include "tst_processend.moc"
