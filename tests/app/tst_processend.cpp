#include "TestMain.h"

#include "ai/AIBridge.h"
#include "ai/EvidenceCollector.h"
#include "ai/ServeConsole.h"
#include "app/BackgroundTasks.h"
#include "platform/EventThread.h"
#include "scan/ScanEngine.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstring>

namespace {

const char* const kBusySwitch = "--exit-while-busy";

// Counted by the tasks, which outlive main(): a plain atomic needs no destructor.
std::atomic<long> g_rounds{0};

// Set in the child only.
std::atomic<bool> g_holdTheEnd{false};

// Holds the child's end for a moment while its tasks go on using whatever is
// left. It is made before every other object of static storage in the program
// (the first initialisation priority), so it is destroyed after all of them.
struct ExitGate {
    ~ExitGate() {
        if (!g_holdTheEnd.load())
            return;
        const long before = g_rounds.load();
        const QDeadlineTimer deadline(1'000);
        while (g_rounds.load() < before + 10'000 && !deadline.hasExpired())
            QThread::msleep(1);
    }
};
__attribute__((init_priority(101))) ExitGate g_exitGate;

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

// The child: background tasks keep using `what` while main() returns, as when the
// application quits during a batch judgement. It must end as any run does.
int exitWhileBusy(int argc, char** argv, const QString& what) {
    g_holdTheEnd = true;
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
    return 0;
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
    void endsWhileBackgroundWorkGoesOn() {
        QFETCH(QString, what);
        for (int run = 0; run < 40; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kBusySwitch), what});
            QVERIFY(child.waitForStarted());
            if (!child.waitForFinished(30'000)) {
                child.kill();
                child.waitForFinished();
                QFAIL(qPrintable(QStringLiteral("run %1 did not end").arg(run + 1)));
            }
            QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                     qPrintable(QStringLiteral("run %1 crashed").arg(run + 1)));
            QCOMPARE(child.exitCode(), 0);
        }
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kBusySwitch) == 0)
        return exitWhileBusy(argc, argv, QString::fromLocal8Bit(argv[2]));
    return orvaneTestMain<TestProcessEnd>(argc, argv);
}

#include "tst_processend.moc"
