/*
 * Turns command-line arguments into one self test and runs it against the real engines, writing
 * its findings to a report. requested() picks the test and its path; run() starts it on a
 * background task while the main thread sits in the event loop, so termination signals are still
 * handled. The task marks itself completed and then posts the quit that ends the loop. A loop that
 * ends without that mark counts as an interruption, which decides the report's last line and the
 * exit status.
 */
#include "app/SelfTest.h"

#include "ai/WorkBuddyRuntime.h"
#include "app/AppState.h"
#include "app/ApplicationEnd.h"
#include "app/BackgroundTasks.h"
#include "app/SelfTestReport.h"
#include "app/TerminationSignals.h"
#include "archive/ArchiveEngine.h"
#include "platform/ByteFormat.h"
#include "platform/NativeNames.h"
#include "platform/ProcessEnd.h"
#include "scan/CleanEngine.h"
#include "scan/ScanEngine.h"
#include "telemetry/CrashReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <csignal>
#include <memory>
#include <mutex>

namespace SelfTest {

namespace {

// Where the argument following the first `name` is.
std::optional<qsizetype> followingArgument(const QStringList& arguments, const QString& name) {
    // Looks at the first occurrence alone, and an option at the very end counts as absent. The
    // answer is a place rather than the text, so the caller can also look up the raw bytes there:
    // in "app --analyze /x" it is 2.
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return at + 1;
}

struct Choice {
    Kind kind;
    std::optional<qsizetype> path; // the path argument's place
};

// The order of the tests decides, not the order on the command line: "--diag --acptest" runs the
// agent test. An option that lacks its path falls through to the later ones. The argument after a
// path option is taken as it stands, so "--analyze --diag" analyzes a path called "--diag".
std::optional<Choice> choose(const QStringList& arguments) {
    if (arguments.contains(QStringLiteral("--acptest")))
        return Choice{Kind::acp, {}};
    if (const auto at = followingArgument(arguments, QStringLiteral("--analyze")))
        return Choice{Kind::analyze, at};
    if (arguments.contains(QStringLiteral("--diag")))
        return Choice{Kind::diag, {}};
    if (const auto at = followingArgument(arguments, QStringLiteral("--archive-test")))
        return Choice{Kind::archiveTest, at};
    if (const auto at = followingArgument(arguments, QStringLiteral("--clean-test")))
        return Choice{Kind::cleanTest, at};
    return std::nullopt;
}

void runDiag(Report& out) {
    const auto reports = CrashReporter::recentReports(720, 5);
    out.line(QStringLiteral("崩溃报告候选：") + QString::number(reports.size()) +
             QStringLiteral(" 份"));
    out.line(QString());
    out.line(CrashReporter::buildDiagnostics(reports).text);
}

// Does a real transfer of the path to the first stored target, whichever one is active in the
// window, and leaves the local source in place. The checks come first, so an inexact path, an
// empty target list or an unreachable target ends the test before anything is sent.
void runArchiveTest(Report& out, const QString& path, bool pathIsExact) {
    out.line(QStringLiteral("=== 归档链路自检 ==="));
    out.line(QStringLiteral("源：") + path);
    if (refusedAsInexact(out, pathIsExact))
        return;
    const auto targets = AppState::readTargetsFile();
    if (!targets || targets->isEmpty()) {
        out.line(QStringLiteral("✗ 没有可用的归档目标（设置页先配一个）"));
        return;
    }
    const ArchiveTarget target = targets->first();
    out.line(QStringLiteral("目标：") + target.name + QStringLiteral(" · ") +
             target.endpointText());
    ArchiveEngine engine;
    if (!engine.checkConnectivity(target)) {
        out.line(QStringLiteral("✗ 连不上目标"));
        return;
    }
    const ScanItem item = itemFor(path, ScanCategory::coldArchive, true);
    out.line(QStringLiteral("体积：") + ByteFormat::fileStyle(item.size));

    QElapsedTimer clock;
    clock.start();
    // Guards the two counters and the report lines written with them, so progress may arrive on a
    // thread other than the test's own.
    std::mutex mutex;
    int callbacks = 0;
    int lastPercent = -1;
    const auto progress = [&](double fraction, const QString& text) {
        std::lock_guard lock(mutex);
        ++callbacks;
        // Every callback is counted, but a line is written only when the whole percent changes:
        // 0.421 and 0.428 both give 42, so two calls make one line. Starting from -1 lets 0% be
        // printed.
        const int percent = int(std::trunc(fraction * 100.0));
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        out.line(
            QString::asprintf("  [%5.1fs] %3d%%  ", double(clock.elapsed()) / 1000.0, percent) +
            text);
    };
    // Takes the lock itself, so it must not be called with the lock held. In the handlers below,
    // unwinding has already released the one taken inside the try block.
    const auto failed = [&](const QString& description) {
        std::lock_guard lock(mutex);
        out.line(QStringLiteral("✗ ") + description);
        out.line(QStringLiteral("  进度回调 ") + QString::number(callbacks) +
                 QStringLiteral(" 次，最后 ") + QString::number(lastPercent) + QStringLiteral("%"));
    };
    try {
        engine.archive(item, target, progress);
        std::lock_guard lock(mutex);
        out.line(QStringLiteral("✓ 完成，进度回调 ") + QString::number(callbacks) +
                 QStringLiteral(" 次，用时 ") +
                 QString::asprintf("%.1f", double(clock.elapsed()) / 1000.0) + QStringLiteral("s"));
    } catch (const ArchiveEngine::ArchiveError& error) {
        failed(error.description());
    } catch (const ArchiveEngine::LaunchError& error) {
        failed(error.description());
    }
    // Asked after success and failure alike, since files moved aside on the target have to be
    // findable in both cases.
    if (const std::optional<ArchiveEngine::KeptFiles> kept = engine.keptFiles()) {
        std::lock_guard lock(mutex);
        out.line(kept->text());
    }
}

// Really cleans the given path through CleanEngine; it is not a dry run. The path is expanded and
// printed before the checks, so the report shows what would be touched.
void runCleanTest(Report& out, const QString& given, bool pathIsExact) {
    out.line(QStringLiteral("=== 清理链路自检 ==="));
    // Only "~" and "~/…" stand for the home folder; "~name" is taken as written.
    QString path = given;
    // Dropping just the "~" keeps the slash: "~/x" becomes the home path followed by "/x", and "~"
    // alone the home path.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    out.line(QStringLiteral("目标：") + path);
    if (refusedAsInexact(out, pathIsExact))
        return;
    const QFileInfo info(path);
    // exists() follows a link, so a link whose target is gone reports false; the second test lets
    // such a link through to be cleaned.
    if (!info.exists() && !info.isSymLink()) {
        out.line(QStringLiteral("✗ 路径不存在"));
        return;
    }
    out.line(QStringLiteral("类型：") +
             (info.isDir() ? QStringLiteral("目录") : QStringLiteral("文件")));
    const ScanItem item = itemFor(path, ScanCategory::safeCache, false);
    for (const CleanEngine::Outcome& outcome : CleanEngine().clean({item}, {})) {
        if (outcome.success)
            out.line(QStringLiteral("✓ 成功（") + ByteFormat::fileStyle(outcome.item.size) +
                     QStringLiteral("）"));
        else
            out.line(QStringLiteral("✗ 失败：") +
                     outcome.error.value_or(QStringLiteral("未知原因")));
    }
}

void runTest(Report& out, const Request& request) {
    switch (request.kind) {
    case Kind::acp:
        runAgentTest(out);
        break;
    case Kind::analyze:
        runAnalyze(out, request.path, request.pathIsExact);
        break;
    case Kind::diag:
        runDiag(out);
        break;
    case Kind::archiveTest:
        runArchiveTest(out, request.path, request.pathIsExact);
        break;
    case Kind::cleanTest:
        runCleanTest(out, request.path, request.pathIsExact);
        break;
    }
}

QString signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("信号 ") + QString::number(signal);
}

} // namespace

std::optional<Request> requested(const QStringList& arguments) {
    const std::optional<Choice> choice = choose(arguments);
    if (!choice)
        return std::nullopt;
    return Request{choice->kind, choice->path ? arguments[*choice->path] : QString()};
}

// The texts are made one for one in the same order, so a place found in them is valid in the raw
// list too. The raw bytes then tell whether the path came through the conversion unchanged, which
// the tests check before they touch it.
std::optional<Request> requested(const QList<QByteArray>& arguments) {
    QStringList texts;
    for (const QByteArray& argument : arguments)
        texts << NativeNames::text(argument);
    const std::optional<Choice> choice = choose(texts);
    if (!choice)
        return std::nullopt;
    Request request{choice->kind, {}};
    if (choice->path) {
        request.path = texts[*choice->path];
        request.pathIsExact = NativeNames::survivesText(arguments[*choice->path]);
    }
    return request;
}

// Main thread only, since it runs the event loop. The status tells whether the test ran to its
// end, not whether it found everything in order: failures stand in the report and still give 0.
int run(const Request& request) {
    // Shared with the test, which may go on for a while after a stop.
    const auto out = std::make_shared<Report>();
    const auto completed = std::make_shared<std::atomic<bool>>(false);
    // Off the main thread, whose event loop takes the termination signals meanwhile.
    BackgroundTasks::start([out, completed, request] {
        runTest(*out, request);
        // A test that ended because its children were stopped has not run through.
        completed->store(!ProcessEnd::endRequested());
        // Must follow the store above, or the loop could end with the mark still unset. Being
        // queued, the quit also works when a short test finishes before exec() has started; a
        // direct quit at that point would be lost.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    int status = 0;
    if (!completed->load()) {
        // What the stopped test still says (its failure, where kept files are)
        // comes before the line that ends the report.
        ApplicationEnd::stopWork();
        const int signal = TerminationSignals::received();
        out->close(QStringLiteral("✗ 自检被中断（") + signalName(signal) +
                   QStringLiteral("），已停止"));
        // Follows the shell convention for a process ended by a signal: SIGINT (2) gives 130,
        // SIGTERM (15) gives 143. An interruption without a signal gives 1.
        status = signal > 0 ? 128 + signal : 1;
    }
    // Whether the test stopped its agent server or left it running: the process
    // ends next, and nothing of it would kill a server that ignores the request.
    WorkBuddyRuntime::endServers();
    return status;
}

} // namespace SelfTest
