// AI judgement operations: one item, or every item without a verdict.
#include "app/AppState.h"

#include "app/BackgroundTasks.h"

namespace {

QString noteFor(const AIVerdict& verdict) {
    return AIDecisions::label(verdict.decision) + QStringLiteral("：") + verdict.title;
}

} // namespace

// Looks the item up by id because the list may have been replaced while the judge was running. An
// id no longer in it is ignored, without a signal.
void AppState::applyVerdict(const QUuid& id, const AIVerdict& verdict) {
    for (ScanItem& item : m_items) {
        if (item.id == id) {
            item.verdict = verdict;
            item.aiNote = noteFor(verdict);
            // Emitted after both fields are set, so listeners never see a verdict with an old
            // note.
            Q_EMIT itemsChanged();
            return;
        }
    }
}

// Judges one item without touching the working state or the generation, so it can run beside a
// batch. The item is captured by value, which keeps its name available for the log even if the
// list changes.
void AppState::askAI(const ScanItem& item) {
    if (!m_aiAvailable)
        return;
    appendLog(QStringLiteral("AI 取证中：") + item.name + QStringLiteral("…"));
    const auto post = m_handOver.poster();
    const auto judge = m_services.judge;
    BackgroundTasks::start([this, post, judge, item] {
        const std::optional<AIVerdict> verdict = judge(item);
        post([this, item, verdict] {
            // A missing verdict leaves the item as it was, so a later batch can still pick it up.
            if (!verdict) {
                appendLog(QStringLiteral("AI 无响应（检查设置里的引擎路径与密钥）"));
                return;
            }
            applyVerdict(item.id, *verdict);
            appendLog(QStringLiteral("AI 判断 ") + item.name + QStringLiteral(" → ") +
                      AIDecisions::label(verdict->decision) + QStringLiteral("（") +
                      verdict->confidenceText() + QStringLiteral("）") + verdict->title);
        });
    });
}

void AppState::analyzeAll() {
    if (!m_aiAvailable || m_isWorking)
        return;
    QList<ScanItem> batch;
    for (const ScanItem& item : m_items) {
        // Items already judged are skipped, so repeating the batch takes only those still
        // unanswered.
        if (!item.verdict && item.category != ScanCategory::keep)
            batch.append(item);
    }
    if (batch.isEmpty())
        return;
    setWorking(true);
    const quint64 generation = ++m_workGeneration;

    const auto post = m_handOver.poster();
    const auto judge = m_services.judge;
    BackgroundTasks::start([this, post, judge, batch, generation] {
        const qsizetype total = batch.size();
        int answered = 0;
        for (qsizetype i = 0; i < total; ++i) {
            const ScanItem& item = batch[i];
            const QString message = QStringLiteral("AI 判断中 ") + QString::number(i + 1) +
                                    QLatin1Char('/') + QString::number(total) +
                                    QStringLiteral("：") + item.name;
            // Counts the items finished before this one: the third of four shows "3/4" in the
            // message but 0.5 as progress.
            const double progress = double(i) / double(total);
            post([this, message, progress, generation] {
                if (m_workGeneration != generation)
                    return;
                setWorkMessage(message);
                setWorkProgress(progress);
            });
            // Blocks this pool thread until the answer is there, so the batch is judged one item
            // at a time and in list order.
            const std::optional<AIVerdict> verdict = judge(item);
            if (!verdict)
                continue;
            ++answered;
            const QUuid id = item.id;
            // Each verdict is applied as it arrives, with no generation check: an answer stays
            // valid for its item even if a newer run has taken over the progress display.
            post([this, id, verdict] { applyVerdict(id, *verdict); });
        }
        // With five items, five answers give "ok", two give "partial" and none gives "failed". The
        // batch is never empty here, so zero answers cannot pass as "ok".
        const QString result = answered == total ? QStringLiteral("ok")
                               : answered > 0    ? QStringLiteral("partial")
                                                 : QStringLiteral("failed");
        post([this, total, answered, result, generation] {
            // A newer run keeps its own progress and message; the log line and the tracking below
            // still record this batch.
            if (m_workGeneration == generation) {
                setWorking(false);
                setWorkProgress(1.0);
                setWorkMessage(QStringLiteral("AI 判断完成"));
            }
            appendLog(QStringLiteral("AI 批量判断完成，共 ") + QString::number(total) +
                      QStringLiteral(" 项"));
            track(QStringLiteral("ai_analyze"),
                  {{QStringLiteral("batch"), QString::number(total)},
                   {QStringLiteral("answered"), QString::number(answered)},
                   {QStringLiteral("result"), result}});
        });
    });
}
