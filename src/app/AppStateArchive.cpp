// The archive run: the selected cold folders to the active target, one after
// another, each measured after its copy and removed locally only when that is safe.
#include "app/AppState.h"

#include "app/BackgroundTasks.h"
#include "platform/PathGuard.h"
#include "scan/PermanentRemoval.h"
#include "telemetry/Analytics.h"

#include <QHash>
#include <QSet>

#include <exception>

namespace {

// Two folders of one run that a target would store under one name: targets
// may ignore case and the form of accented letters.
QString landingKey(const ScanItem& item) {
    // Composing comes before case folding, so "CAFÉ" written with a separate accent and "café"
    // with a built-in one give the same key. The key is for comparing and is not the name that
    // gets written to the target.
    return ArchiveEngine::folderName(item).normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Returns landing keys, not folder names, so a lookup must pass its item through landingKey() too.
// The whole selection is counted up front: with two folders of one key, the first to be sent is
// already known as shared, before its twin has reached the target.
QSet<QString> sharedLandingNames(const QList<ScanItem>& selection) {
    QHash<QString, int> counts;
    for (const ScanItem& item : selection)
        ++counts[landingKey(item)];
    QSet<QString> shared;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > 1)
            shared.insert(it.key());
    }
    return shared;
}

// Only a mounted target's folder is a path on this machine.
bool targetInsideItem(const ScanItem& item, const ArchiveTarget& target) {
    // For other kinds remotePath belongs to another machine, so a match with a local path would
    // mean nothing.
    if (target.kind != BackendKind::mountedVolume)
        return false;
    const QString folder = PathGuard::normalized(item.path);
    const QString destination = PathGuard::normalized(target.remotePath);
    // The added slash keeps siblings apart: for the folder "/data/cold", the destination
    // "/data/cold/backup" is inside, while "/data/colder" is not. Removing an item that contains
    // the target would delete the fresh copy along with the original.
    return destination == folder || destination.startsWith(folder + QLatin1Char('/'));
}

// The remote copy may be trusted as the only one only when it was measured,
// and those measures say something about this item alone.
std::optional<QString> reasonToKeep(const std::optional<ArchiveEngine::Sizes>& sizes,
                                    std::optional<bool> existedBefore, bool sharedName,
                                    bool targetInside) {
    // The order matters: sizes and existedBefore are dereferenced further down, once the empty
    // cases have returned. The first reason that applies is the one logged, and nullopt is the
    // sole answer that lets the local folder go.
    if (!sizes)
        return QStringLiteral("读不到远端大小，无法确认副本完整");
    if (sizes->local <= 0 || sizes->remote <= 0)
        return QStringLiteral("量出的大小为 0，无法确认副本完整");
    if (!existedBefore)
        return QStringLiteral("无法确认目标上原本没有同名目录");
    // With older files in the same remote folder, the measured size could reach the local one even
    // though part of this copy is absent.
    if (*existedBefore)
        return QStringLiteral("目标上原本就有同名目录，副本可能混有旧文件");
    if (sharedName)
        return QStringLiteral("本次还有同名目录，在目标上会合并到一起");
    if (targetInside)
        return QStringLiteral("目标目录在它里面");
    return std::nullopt;
}

// Sizes that could not be read count as passing, so the item is logged as sent, but reasonToKeep()
// then holds back the local removal. Otherwise the remote side may fall short by about one
// percent: for a local size of 1000 the bound is 1000 / 100 * 99 = 990, so 990 passes and 989 does
// not. Dividing first keeps the intermediate value below the size itself.
bool sizeCheckPasses(const std::optional<ArchiveEngine::Sizes>& sizes) {
    return !sizes || sizes->remote >= sizes->local / 100 * 99;
}

// This does the removal as well as wording it, so calling it just to get a text would delete the
// folder. It blocks until the tree is handled and belongs on the background task.
QString removalLine(const ScanItem& item) {
    const PermanentRemoval::Result result = PermanentRemoval::removeTree(item.path);
    switch (result.status) {
    case PermanentRemoval::Result::Status::removed:
        return QStringLiteral("本地已删除：") + item.name;
    case PermanentRemoval::Result::Status::refused:
        return QStringLiteral("本地未删除：") + item.name + QStringLiteral(" — ") + result.error;
    // Leaves the switch for the line below, which says the removal did not finish: part of the
    // tree may already be gone, unlike after a refusal.
    case PermanentRemoval::Result::Status::failed:
        break;
    }
    return QStringLiteral("本地删除未完成：") + item.name + QStringLiteral(" — ") + result.error;
}

} // namespace

// Checks and state changes happen here on the main thread; the transfers run in one background
// task that reaches the state through posted calls alone. The run closes through finishArchive()
// or, when the target does not answer, finishUnreachableArchive(). A new way out of the task must
// post one of these, or the state stays busy.
void AppState::archiveSelected(bool deleteAfter) {
    const std::optional<ArchiveTarget> active = activeTarget();
    // The target and the selection are copies, so edits made on screen during the run do not
    // change what is sent or removed.
    const QList<ScanItem> selection = selectedArchiveItems();
    if (!active || selection.isEmpty())
        return;
    setWorking(true);
    setCanStopArchive(true);
    setWorkProgress(0.0);
    // Taken after the busy state is set and carried by the posts that touch it. Once another
    // operation raises the counter, late reports of this run no longer match and leave the newer
    // one's message and progress alone.
    const quint64 generation = ++m_workGeneration;
    QElapsedTimer started;
    started.start();

    qint64 selectedSize = 0;
    for (const ScanItem& item : selection)
        selectedSize += item.size;
    // The event carries a count, a size bucket and the kind of target, but no folder names or
    // paths.
    track(QStringLiteral("archive_start"),
          {{QStringLiteral("count"), QString::number(selection.size())},
           {QStringLiteral("size"), Analytics::sizeBucket(selectedSize)},
           {QStringLiteral("kind"), BackendKinds::title(active->kind)}});

    // Made here rather than in the task, so a stop pressed at once already reaches it.
    const std::shared_ptr<ArchiveEngine> engine = m_services.archiveRun.makeEngine();
    m_archiveEngine = engine;

    const auto post = m_handOver.poster();
    const AppServices::ArchiveCalls calls = m_services.archiveRun;
    const ArchiveTarget target = *active;
    // The task owns copies of what it needs, including a share in the engine. It may hold `this`
    // because it uses it solely inside posted functions, which the hand-over drops once the state
    // is gone; reading a member directly in the task would break that.
    BackgroundTasks::start([this, post, calls, engine, target, selection, deleteAfter, generation,
                            started] {
        if (!calls.checkConnectivity(*engine, target)) {
            post([this, generation, engine, target] {
                finishUnreachableArchive(generation, engine, target);
            });
            return;
        }
        const qsizetype count = selection.size();
        const QSet<QString> sharedNames = sharedLandingNames(selection);
        int sent = 0;
        int failed = 0;
        const auto log = [&](const QStringList& lines) {
            post([this, lines] {
                for (const QString& line : lines)
                    appendLog(line);
            });
        };
        // The counts are copied when end() is called, so it has to come after the last change to
        // sent and failed.
        const auto end = [&](bool stopped) {
            post([this, generation, engine, stopped, sent, failed, started] {
                finishArchive(generation, engine, stopped, sent, failed, started);
            });
        };

        for (qsizetype i = 0; i < count; ++i) {
            const ScanItem& item = selection[i];
            // Looked at before an item begins, so a stop between two items starts no further
            // transfer. The remainder includes the current item: with 5 selected and i at 2, the
            // log says 3 were not sent.
            if (engine->isCancelled()) {
                const QString line = QStringLiteral("已停止，剩余 ") + QString::number(count - i) +
                                     QStringLiteral(" 项未传");
                post([this, line] { appendLog(line); });
                end(true);
                return;
            }
            const QString begins = QStringLiteral("正在传 ") + item.name + QStringLiteral("（") +
                                   QString::number(i + 1) + QLatin1Char('/') +
                                   QString::number(count) + QStringLiteral("）");
            post([this, begins, generation] {
                if (m_isWorking && m_workGeneration == generation)
                    setWorkMessage(begins);
            });

            // Each item gets an equal part of the bar whatever its size. With 4 items, the third
            // (i = 2) at fraction 0.5 shows 0.5 * 0.25 + 0.5 = 0.625.
            const double share = 1.0 / double(count);
            const double base = double(i) / double(count);
            const auto progress = [this, post, generation, share, base](double fraction,
                                                                        const QString& text) {
                post([this, generation, share, base, fraction, text] {
                    // A report that comes after the run has ended changes nothing.
                    if (!m_isWorking || m_workGeneration != generation)
                        return;
                    // A negative fraction carries no position: the bar stays where it is and the
                    // text alone changes.
                    if (fraction >= 0)
                        setWorkProgress(fraction * share + base);
                    setWorkMessage(QStringLiteral("正在传：") + text);
                });
            };
            std::optional<QString> error;
            // Whatever the transfer throws is turned into text here, because a Qt pool thread has
            // no caller to pass an exception to, and the remaining items still have to be sent.
            try {
                calls.archive(*engine, item, target, progress);
            } catch (const std::exception& thrown) {
                error = QString::fromUtf8(thrown.what());
            } catch (...) {
                error = QStringLiteral("未知错误");
            }
            // Told after a failure or a stop too: what the transfer moved aside
            // on the target may be the only copy of those files.
            const std::optional<ArchiveEngine::KeptFiles> kept = engine->keptFiles();
            const QStringList keptLine = kept ? QStringList{kept->text()} : QStringList();
            if (error) {
                // An error after a stop request is taken as the result of the stop: it is not
                // counted as failed, and the whole run ends. Without a stop, the failure is logged
                // and the next item gets its turn.
                if (engine->isCancelled()) {
                    log(keptLine);
                    end(true);
                    return;
                }
                ++failed;
                log(QStringList{QStringLiteral("归档失败：") + item.name + QStringLiteral(" — ") +
                                *error} +
                    keptLine);
                continue;
            }

            const std::optional<ArchiveEngine::Sizes> sizes = calls.verify(*engine, item, target);
            const bool passed = sizeCheckPasses(sizes);
            if (passed)
                ++sent;
            else
                ++failed;
            QStringList lines{passed ? QStringLiteral("归档成功：") + item.name
                                     : QStringLiteral("归档完成但校验有差异：") + item.name};
            lines += keptLine;
            // The question about an earlier folder is put to the target only when a removal is at
            // stake. A passed check alone is not enough for one, since it also covers sizes that
            // could not be read.
            if (deleteAfter && passed) {
                const std::optional<bool> existedBefore =
                    calls.landingExisted(*engine, item, target);
                const std::optional<QString> keep =
                    reasonToKeep(sizes, existedBefore, sharedNames.contains(landingKey(item)),
                                 targetInsideItem(item, target));
                // Removed here, off the main thread; its line keeps its place in the log.
                lines << (keep ? QStringLiteral("本地未删除：") + item.name +
                                     QStringLiteral(" — ") + *keep
                               : removalLine(item));
            }
            // One post for all lines of the item keeps them together in the log, with no other
            // main thread work in between.
            post([this, lines] {
                for (const QString& line : lines)
                    appendLog(line);
            });
        }
        // A stop that arrives during the last item is not seen by the loop again, so it is asked
        // for here; the run then ends as stopped even if that item was sent.
        end(engine->isCancelled());
    });
}

void AppState::stopArchive() {
    if (m_archiveEngine)
        m_archiveEngine->cancel();
    setWorkMessage(QStringLiteral("正在停止…"));
}

void AppState::finishArchive(quint64 generation, const std::shared_ptr<ArchiveEngine>& engine,
                             bool stopped, int sent, int failed, const QElapsedTimer& started) {
    // Another operation may have taken the busy state meanwhile; it keeps it.
    const bool current = m_workGeneration == generation;
    if (current)
        setWorking(false);
    // Compared by identity, so a late finish does not take the engine, or the stop button, from a
    // newer run.
    if (m_archiveEngine == engine) {
        setCanStopArchive(false);
        m_archiveEngine.reset();
    }
    if (current) {
        // A run that went through its list fills the bar even when items failed; the log line
        // below tells the counts.
        setWorkProgress(stopped ? 0.0 : 1.0);
        setWorkMessage(stopped ? QStringLiteral("已停止") : QStringLiteral("归档结束"));
    }
    appendLog((stopped ? QStringLiteral("归档已停止：成功 ") : QStringLiteral("归档结束：成功 ")) +
              QString::number(sent) + QStringLiteral(" 项，失败 ") + QString::number(failed) +
              QStringLiteral(" 项"));
    // Read again because removed local folders may have changed the free space.
    setDisk(m_services.diskInfo());
    // A stop outranks the counts. Otherwise 3 sent and 0 failed is "ok", 2 and 1 is "partial", 0
    // and 3 is "failed".
    const QString result = stopped       ? QStringLiteral("cancelled")
                           : failed == 0 ? QStringLiteral("ok")
                           : sent > 0    ? QStringLiteral("partial")
                                         : QStringLiteral("failed");
    track(QStringLiteral("archive_done"),
          {{QStringLiteral("result"), result},
           {QStringLiteral("sent"), QString::number(sent)},
           {QStringLiteral("failed"), QString::number(failed)},
           {QStringLiteral("duration"), Analytics::durationBucket(started.elapsed())}});
}

// Closes a run that never began a transfer, with the same two ownership checks as finishArchive():
// the generation for the busy state, the engine for the stop state.
void AppState::finishUnreachableArchive(quint64 generation,
                                        const std::shared_ptr<ArchiveEngine>& engine,
                                        const ArchiveTarget& target) {
    if (m_workGeneration == generation)
        setWorking(false);
    if (m_archiveEngine == engine) {
        setCanStopArchive(false);
        m_archiveEngine.reset();
    }
    appendLog(QStringLiteral("归档失败：连不上 ") + target.name + QStringLiteral(" — ") +
              target.endpointText());
    track(QStringLiteral("archive_done"), {{QStringLiteral("result"), QStringLiteral("offline")},
                                           {QStringLiteral("sent"), QStringLiteral("0")}});
}
