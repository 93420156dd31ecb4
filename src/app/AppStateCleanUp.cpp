// The clean-up operation: selected cache items to the Trash.
#include "app/AppState.h"

#include "app/BackgroundTasks.h"
#include "platform/ByteFormat.h"
#include "telemetry/Analytics.h"

#include <QSet>

// Runs on a copy of the selection taken at the start, so selection changes during the clean-up do
// not affect it. An empty selection returns before any state, message or tracking changes.
void AppState::cleanSelected() {
    const QList<ScanItem> selection = selectedCleanItems();
    if (selection.isEmpty())
        return;
    setWorking(true);
    setWorkMessage(QStringLiteral("正在移到废纸篓…"));
    // Marks this run as the newest. Its posted work compares the number later and leaves the
    // working state alone if another run has started since.
    const quint64 generation = ++m_workGeneration;

    qint64 selectedSize = 0;
    for (const ScanItem& item : selection)
        selectedSize += item.size;
    track(QStringLiteral("clean_start"),
          {{QStringLiteral("count"), QString::number(selection.size())},
           {QStringLiteral("size"), Analytics::sizeBucket(selectedSize)}});

    // Copied here so the task reads no member from the pool thread; `this` is touched only inside
    // posted work.
    const auto post = m_handOver.poster();
    const auto cleaner = m_services.clean;
    BackgroundTasks::start([this, post, cleaner, selection, generation] {
        const auto outcomes = cleaner(selection, [this, post, generation](const ScanItem& item) {
            // Posted work runs later, when the `item` reference may be gone, so the name is
            // copied.
            const QString name = item.name;
            post([this, name, generation] {
                if (m_isWorking && m_workGeneration == generation)
                    setWorkMessage(QStringLiteral("处理：") + name);
            });
        });

        qint64 freed = 0;
        int failed = 0;
        QStringList failureLines;
        QStringList warningLines;
        QSet<QUuid> cleaned;
        for (const CleanEngine::Outcome& outcome : outcomes) {
            if (outcome.success) {
                freed += outcome.item.size;
                cleaned.insert(outcome.item.id);
                if (outcome.warning)
                    warningLines << outcome.item.name + QStringLiteral("：") + *outcome.warning;
            } else {
                ++failed;
                failureLines << outcome.item.name + QStringLiteral(" — ") +
                                    outcome.error.value_or(QStringLiteral("未知原因"));
            }
        }
        const QString freedText = ByteFormat::fileStyle(freed);

        post([this, freed, failed, freedText, failureLines, warningLines, cleaned, generation] {
            // Only the working state belongs to the newest run. The log, the tracking and the list
            // below are updated even for an overtaken run, because its files have been dealt with
            // anyway.
            if (m_workGeneration == generation) {
                setWorking(false);
                setWorkMessage(QString());
            }
            appendLog(QStringLiteral("清理完成：释放 ") + freedText + QStringLiteral("，失败 ") +
                      QString::number(failed) + QStringLiteral(" 项"));
            for (const QString& line : failureLines)
                appendLog(QStringLiteral("· ") + line);
            for (const QString& line : warningLines)
                appendLog(QStringLiteral("· ") + line);
            track(QStringLiteral("clean_done"),
                  {{QStringLiteral("freed"), Analytics::sizeBucket(freed)},
                   {QStringLiteral("failed"), QString::number(failed)}});
            // Starts from the current list, not the one at launch, so items that changed meanwhile
            // are kept. Failed items stay too, since only successful ids were collected.
            QList<ScanItem> remaining = m_items;
            remaining.removeIf([&](const ScanItem& item) { return cleaned.contains(item.id); });
            if (remaining.size() != m_items.size())
                setItems(remaining);
            setDisk(m_services.diskInfo());
        });
    });
}
