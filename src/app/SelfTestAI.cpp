// The self tests that talk to the AI: the local agent service, and a real verdict.
#include "app/SelfTestReport.h"

#include "ai/AIBridge.h"
#include "ai/EvidenceCollector.h"
#include "ai/WorkBuddyRuntime.h"
#include "model/ScanItem.h"
#include "platform/ByteFormat.h"

#include <QElapsedTimer>
#include <QLocale>

namespace SelfTest {

namespace {

// The date's default text form: "2024-05-09 08:00:00 +0000", in UTC.
QString defaultDateText(const QDateTime& date) {
    // The date is moved to UTC first, because the suffix is fixed text: 10:00 at an offset of two
    // hours east prints as 08:00:00 +0000.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

// Each numbered step needs the one before it, so the first failure from step 2 on ends the test.
// The probe in step 1 is only reported: the service start is tried whatever it finds.
void runAgentTest(Report& out) {
    WorkBuddyRuntime& runtime = WorkBuddyRuntime::shared();
    out.line(QStringLiteral("=== WorkBuddy 基座自检 ==="));
    out.line(QStringLiteral("[1] 静态探测"));
    out.line(QStringLiteral("    ") + runtime.probe().toString());
    const bool usable = runtime.cliPath().has_value() && runtime.nodePath().has_value();
    out.line(QStringLiteral("    可用的字面判断：") +
             (usable ? QStringLiteral("true") : QStringLiteral("false")));
    out.line(QStringLiteral("[2] 启动本地服务"));
    const WorkBuddyRuntime::Availability started = runtime.startServer();
    out.line(QStringLiteral("    ") + started.toString());
    // Any other state ends the test; its text has just been printed, so the report shows which one
    // it was.
    if (started.kind != WorkBuddyRuntime::Availability::Kind::running) {
        out.line(QStringLiteral("✗ 服务没起来，退出"));
        return;
    }
    out.line(QStringLiteral("[3] 建立 ACP 会话"));
    if (!runtime.openSession()) {
        out.line(QStringLiteral("✗ ") + runtime.lastFailure().value_or(QStringLiteral(
                                            "connect / initialize / session-new 有一步失败")));
        // The service is already up at this point, so a failed session has to stop it before
        // returning.
        runtime.stop();
        return;
    }
    out.line(QStringLiteral("    ✓ 会话已建立"));
    out.line(QStringLiteral("[4] 最小推理"));
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> answer = runtime.ask(QStringLiteral("用一句话介绍你自己"), 120);
    // The timer covers the question alone, not the start of the service: 2345 ms prints as 2.3s.
    if (answer)
        out.line(QStringLiteral("    ✓ ") +
                 QString::asprintf("%.1f", double(timer.elapsed()) / 1000.0) +
                 QStringLiteral("s · 回复：") + *answer);
    else
        out.line(QStringLiteral("    ✗ ") +
                 runtime.lastFailure().value_or(QStringLiteral("未知原因")));
    // Reached with or without an answer, so the service started in step 2 does not outlive the
    // test.
    runtime.stop();
}

void runAnalyze(Report& out, const QString& path, bool pathIsExact) {
    out.line(QStringLiteral("=== 对一个目录跑真实 AI 判断 ==="));
    out.line(QStringLiteral("目标：") + path);
    // The target line is already out by now, so the report shows the text that was refused, and
    // nothing has been measured or sent.
    if (refusedAsInexact(out, pathIsExact))
        return;
    const ScanItem item = itemFor(path, ScanCategory::coldArchive, true);
    out.line(QStringLiteral("体积：") + ByteFormat::fileStyle(item.size) +
             QStringLiteral(" · 最后修改：") +
             (item.lastModified ? defaultDateText(*item.lastModified) : QStringLiteral("未知")));

    // Printed before the question is put, so the report shows what the verdict rests on even when
    // none comes back.
    const Evidence evidence = EvidenceCollector::collect(item);
    out.line(QStringLiteral("证据：\n") + evidence.promptBlock() + QLatin1Char('\n'));
    // The failure of the backend that was asked: the agent's last failure says
    // nothing when the chat endpoint was.
    const AIBridge::Analysis analysis = AIBridge::shared().analyzeWithReason(evidence);
    const std::optional<AIVerdict>& verdict = analysis.verdict;
    if (!verdict) {
        out.line(QStringLiteral("✗ AI 没有给出结论：") +
                 analysis.failure.value_or(QStringLiteral("未知")));
        return;
    }
    out.line(QStringLiteral("决策：") + AIDecisions::toString(verdict->decision));
    out.line(QStringLiteral("标题：") + verdict->title);
    out.line(QStringLiteral("理由：") + verdict->reason);
    // The shortest form that reads back as the same number: 0.85 prints as 0.85, without a tail of
    // rounding digits.
    out.line(QStringLiteral("置信度：") +
             QString::number(verdict->confidence, 'g', QLocale::FloatingPointShortest));
    WorkBuddyRuntime::shared().stop();
}

} // namespace SelfTest
