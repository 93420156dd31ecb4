#include "TestMain.h"

#include "ProcessTable.h"
#include "ai/AIBridge.h"
#include "ai/EvidenceCollector.h"
#include "ai/ServeConsole.h"
#include "app/ApplicationEnd.h"
#include "app/BackgroundTasks.h"
#include "platform/EventThread.h"
#include "platform/ProcessEnd.h"
#include "platform/ProcessGroup.h"
#include "scan/ScanEngine.h"
#include "telemetry/Analytics.h"
#include "telemetry/LocalJSONLBackend.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>

#ifdef ORVANE_TEST_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace {

const char* const kBusySwitch = "--exit-while-busy";
const char* const kEndedLine = "ended with the work going on\n";
const char* const kLeakSwitch = "--leak-and-end";
const char* const kTrackSwitch = "--track-and-end";
const char* const kCopySwitch = "--copy-and-end";
const char* const kScanningSwitch = "--scanning";
const char* const kClipboardManagerSwitch = "--clipboard-manager";
const char* const kStepSwitch = "--end-during-a-step";
const char* const kEndedInStepLine = "the child ended while the step ran\n";
const char* const kCopiedText = "ssh-copy-id -p 2222 我@nas.local";

// Set in the children only: static objects must not be destroyed at their end.
std::atomic<bool> g_witnessTeardown{false};
struct TeardownWitness {
    ~TeardownWitness() {
        if (g_witnessTeardown.load())
            std::fputs("static objects were destroyed at the end\n", stderr);
    }
} g_teardownWitness;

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
    g_witnessTeardown = true;
    auto app = std::make_unique<QCoreApplication>(argc, argv);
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
    // This work never stops when asked: a short wait for it keeps the runs short.
    ApplicationEnd::end(std::move(app), 0, std::chrono::milliseconds(20));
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

// The child of the clipboard check: text copied, then a quit, as the application
// ends when the user copied a command and closed the window. With `scanning`, a
// scan is under way then, waiting for du.
int copyAndEnd(int argc, char** argv, bool scanning) {
    g_witnessTeardown = true;
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    ApplicationEnd::install();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(kCopiedText));
    if (scanning) {
        BackgroundTasks::start([] { ScanEngine().scan({}); });
        const QString running = qEnvironmentVariable("OV_HANGING_PID_FILE");
        const QDeadlineTimer deadline(30'000);
        while (!QFile::exists(running) && !deadline.hasExpired())
            QThread::msleep(10);
    }
    QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
    const int status = app->exec();
    ApplicationEnd::end(std::move(app), status);
}

// The child of the check on children at the end: a child that ignores the
// request to end runs while a whole step (a long removal) is under way, and the
// process ends. The step waits a minute at most for the child to be gone and
// says whether it was; the child's process id comes first.
int endDuringAStep(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::atomic<qint64> child{0};
    std::atomic<bool> childEnded{false};
    std::atomic<bool> stepBegun{false};
    std::thread([&] {
        QProcess process;
        ProcessGroup::leadOwnGroup(process);
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 90")});
        if (!process.waitForStarted(-1))
            return;
        child = process.processId();
        process.waitForFinished(120'000);
        childEnded = true;
    }).detach();
    std::thread([&] {
        const ProcessEnd::WholeStep step;
        stepBegun = true;
        const QDeadlineTimer deadline(60'000);
        while (!childEnded.load() && !deadline.hasExpired())
            QThread::msleep(10);
        std::fputs(childEnded.load() ? kEndedInStepLine : "the child outlived the step\n", stdout);
    }).detach();
    const QDeadlineTimer deadline(30'000);
    while ((child.load() == 0 || !stepBegun.load()) && !deadline.hasExpired())
        QThread::msleep(10);
    std::printf("%lld\n", static_cast<long long>(child.load()));
    std::fflush(stdout);
    ProcessEnd::exitNow(0);
}

#ifdef ORVANE_TEST_HAS_XCB
xcb_atom_t internedAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void answerSelectionRequest(xcb_connection_t* connection,
                            const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

// The text the clipboard's owner gives as UTF-8, or nothing.
std::optional<QByteArray> fetchClipboardText(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t clipboard = internedAtom(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = internedAtom(connection, "UTF8_STRING");
    const xcb_atom_t property = internedAtom(connection, "ORVANE_SAVED");
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool notified = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        const xcb_atom_t given =
            notified ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property
                     : xcb_atom_t(XCB_ATOM_NONE);
        std::free(event);
        if (!notified)
            continue;
        if (given == XCB_ATOM_NONE)
            return std::nullopt;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 1, window, property, utf8, 0, 1 << 16),
            nullptr);
        if (!reply)
            return std::nullopt;
        const QByteArray text(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }
    return std::nullopt;
}

// A clipboard manager of our own: it owns CLIPBOARD_MANAGER and, when an owner
// of the clipboard asks it to keep the clipboard (SAVE_TARGETS) before it goes,
// takes the text and prints it. It stays until it is ended, as the owner gives
// up waiting for its answer when no manager is left.
int clipboardManager() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const xcb_atom_t manager = internedAtom(connection, "CLIPBOARD_MANAGER");
    const xcb_atom_t save = internedAtom(connection, "SAVE_TARGETS");
    xcb_set_selection_owner(connection, window, manager, XCB_CURRENT_TIME);
    xcb_flush(connection);
    std::puts("ready");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
            std::free(event);
            continue;
        }
        const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
        std::free(event);
        if (request.selection != manager || request.target != save) {
            answerSelectionRequest(connection, request, XCB_ATOM_NONE);
            continue;
        }
        const std::optional<QByteArray> text = fetchClipboardText(connection, window);
        std::printf("saved: %s\n", text ? text->constData() : "(nothing)");
        std::fflush(stdout);
        answerSelectionRequest(connection, request, request.property);
    }
    return 1;
}
#endif

// The first line `process` writes, waiting at most `ms`.
QByteArray firstLine(QProcess& process, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    return process.readLine().trimmed();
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

    void copiedTextOutlivesTheApplication_data() {
        QTest::addColumn<bool>("scanning");
        QTest::newRow("no work left") << false;
        QTest::newRow("a scan waiting for du") << true;
    }

    // With no work left, or with the work under way stopped at the quit, the
    // application object goes as usual, so what the user copied passes to the
    // desktop's clipboard manager and outlives the process.
    void copiedTextOutlivesTheApplication() {
        QFETCH(bool, scanning);
#ifdef ORVANE_TEST_HAS_XCB
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("no Xvfb on this machine");
        QProcess server;
        // It writes its display number once it accepts clients.
        server.start(xvfb,
                     {QStringLiteral("-displayfd"), QStringLiteral("1"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("320x240x24")});
        const auto endServer = qScopeGuard([&] {
            server.kill();
            server.waitForFinished();
        });
        const QByteArray display = firstLine(server, 30'000);
        QVERIFY2(!display.isEmpty(), server.readAllStandardError().constData());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"),
                           QLatin1Char(':') + QString::fromLatin1(display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Without it Qt warns on standard error, which the child must keep silent.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

        QProcess manager;
        manager.setProcessEnvironment(environment);
        manager.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kClipboardManagerSwitch)});
        const auto endManager = qScopeGuard([&] {
            manager.kill();
            manager.waitForFinished();
        });
        QCOMPARE(firstLine(manager, 30'000), QByteArray("ready"));

        // A du that waits until it is ended, in a home with a cache folder to measure.
        TempHome::instance()->makeDir(QStringLiteral(".npm/_cacache"));
        const QString running = TempHome::instance()->file(QStringLiteral("du.pid"));
        QFile::remove(running);
        environment.insert(QStringLiteral("OV_TOOL_DU"),
                           QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/hanging-tool.sh"));
        environment.insert(QStringLiteral("OV_HANGING_PID_FILE"), running);
        const auto endDu = qScopeGuard([&] {
            if (const qint64 du = ProcessTable::pidIn(running); du > 0)
                ::kill(pid_t(du), SIGKILL);
        });

        QProcess child;
        child.setProcessEnvironment(environment);
        QStringList arguments{QString::fromLatin1(kCopySwitch)};
        if (scanning)
            arguments << QString::fromLatin1(kScanningSwitch);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(errors.isEmpty(), errors.constData());
        QCOMPARE(firstLine(manager, 30'000), QByteArray("saved: ") + kCopiedText);
        QCOMPARE(QFile::exists(running), scanning);
#else
        QSKIP("built without the X11 client library");
#endif
    }

    // A child that ignores the request to end is killed after its grace, even
    // while a whole step keeps the process from ending.
    void childrenEndWhileAStepFinishes() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStepSwitch)});
        QVERIFY(child.waitForFinished(120'000));
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        const qint64 grandchild = lines.value(0).toLongLong();
        ProcessTable::killGroup(grandchild);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY(grandchild > 0);
        QCOMPARE(lines.value(1) + '\n', QByteArray(kEndedInStepLine));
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
    if (argc >= 2 && argc <= 3 && std::strcmp(argv[1], kCopySwitch) == 0)
        return copyAndEnd(argc, argv, argc == 3 && std::strcmp(argv[2], kScanningSwitch) == 0);
    if (argc == 2 && std::strcmp(argv[1], kStepSwitch) == 0)
        return endDuringAStep(argc, argv);
#ifdef ORVANE_TEST_HAS_XCB
    if (argc == 2 && std::strcmp(argv[1], kClipboardManagerSwitch) == 0)
        return clipboardManager();
#endif
    return orvaneTestMain<TestProcessEnd>(argc, argv);
}

#include "tst_processend.moc"
