/*
 * Drives AppState's archive run from start to finish against a scripted engine, and checks the log
 * lines, progress, messages, usage events and local folders it leaves behind. Scripted supplies
 * the services: its callbacks run on the run's thread, note each call and then act out the
 * ItemScript of the item's name. Fixture turns the scripts into real folders and a ready state, so
 * removal is tested on a real file system while no transfer takes place. Tests that need a certain
 * moment block the run in the hook with semaphores, act on the test thread, then let it go.
 * Scripted has to be declared before Fixture and outlive the run, because the services capture a
 * pointer to it.
 */
#include "ArchiveRunFixture.h"
#include "FixtureTree.h"
#include "TestMain.h"
#include "UndeletableEntry.h"
#include "UsageEventRecorder.h"

#include "app/AppState.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <semaphore>

using Sizes = ArchiveEngine::Sizes;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// How the scripted engine treats one item.
struct ItemScript {
    // The first three end on their own. The last polls the engine's stop flag and then throws the
    // cancelled error, so it needs a test that calls stopArchive or closes the state.
    enum class Transfer { succeeds, fails, failsToLaunch, waitsForStop };

    QString name;
    Transfer transfer = Transfer::succeeds;
    // Local size first, then the size of the copy, as verify reports them. No value stands for a
    // remote size that can't be read, which is a different case from a size of 0.
    std::optional<Sizes> sizes = Sizes{400, 400};
    // Whether the destination folder was there before the transfer. No value means that the
    // question could not be answered, and the run must then keep the local folder just as it does
    // for true.
    std::optional<bool> existed = false;
    // Reported in order before the transfer's outcome is acted out. A negative fraction carries
    // only a text and must leave the progress value as it is.
    QList<std::pair<double, QString>> progress;
};

ItemScript script(const QString& name,
                  ItemScript::Transfer transfer = ItemScript::Transfer::succeeds,
                  std::optional<Sizes> sizes = Sizes{400, 400}) {
    ItemScript s;
    s.name = name;
    s.transfer = transfer;
    s.sizes = sizes;
    return s;
}

// A scripted engine behind the real engine's stop flag, and a recorder of the
// calls and usage events.
struct Scripted {
    bool reachable = true;
    // Keyed by the exact name, so "proj" and "Proj" are two scripts. Neither this map nor the hook
    // is guarded by the mutex: fill and change them only while no run is going.
    QMap<QString, ItemScript> items;
    // Called at the start of each engine call, on the run's thread: "connect",
    // "exists", "archive" or "verify", and the item's name.
    std::function<void(const QString&, const QString&)> hook;
    // The progress callback of the last transfer, kept to report late.
    ArchiveEngine::Progress lastProgress;

    // Guards calls and lastProgress, which the run's thread writes and the test thread reads.
    std::mutex mutex;
    QStringList calls;
    UsageEventRecorder events;
    // Counts the disk queries, so that a test can show that a run did not refresh the disk
    // figures.
    std::atomic<int> diskReads = 0;

    // Records first and calls the hook second, so a test woken by the hook already finds the call
    // in the list. The lock is dropped before the hook runs, since a hook may block for up to 30
    // seconds and callList would otherwise hang the test thread for as long.
    void called(const QString& phase, const QString& name) {
        {
            std::lock_guard lock(mutex);
            calls << (name.isEmpty() ? phase : phase + QLatin1Char(' ') + name);
        }
        if (hook)
            hook(phase, name);
    }

    // Starts from the default services and replaces those the tests observe or steer. The lambdas
    // keep a bare this, so the Scripted object must neither move nor die while a run can still
    // call them.
    AppServices services() {
        AppServices s = AppServices::defaults();
        s.diskInfo = [this] {
            ++diskReads;
            return DiskInfo{1000, 400};
        };
        s.aiAvailable = [] { return false; };
        s.track = events.callback();
        s.archiveRun.checkConnectivity = [this](ArchiveEngine&, const ArchiveTarget&) {
            called(QStringLiteral("connect"), QString());
            return reachable;
        };
        s.archiveRun.landingExisted = [this](ArchiveEngine&, const ScanItem& item,
                                             const ArchiveTarget&) {
            called(QStringLiteral("exists"), item.name);
            return items.value(item.name).existed;
        };
        s.archiveRun.archive = [this](ArchiveEngine& engine, const ScanItem& item,
                                      const ArchiveTarget&,
                                      const ArchiveEngine::Progress& progress) {
            called(QStringLiteral("archive"), item.name);
            {
                std::lock_guard lock(mutex);
                lastProgress = progress;
            }
            // The subscript would add a default script for an unknown name, but Fixture enters
            // every name before the state exists. The reference stays valid through the transfer
            // because nothing else is added to the map meanwhile.
            const ItemScript& s = items[item.name];
            for (const auto& [fraction, text] : s.progress)
                progress(fraction, text);
            // Returning means that the transfer succeeded, and every other outcome is an
            // exception. The exit code 23 and its text come back in the expected failure line,
            // while a launch error shows up there with its bare text.
            switch (s.transfer) {
            case ItemScript::Transfer::succeeds:
                return;
            case ItemScript::Transfer::fails:
                throw ArchiveEngine::ArchiveError::failed(23,
                                                          QStringLiteral("some files vanished"));
            case ItemScript::Transfer::failsToLaunch:
                throw ArchiveEngine::LaunchError(QStringLiteral("execve: No such file"));
            // At most 2000 rounds of 10 ms, so about 20 seconds. That is less than the 30 seconds
            // of waitUntil, so a stop that never arrives ends as a failed check and not as a stuck
            // thread.
            case ItemScript::Transfer::waitsForStop:
                // As a running rsync that the stop terminates; bounded.
                for (int i = 0; i < 2000 && !engine.isCancelled(); ++i)
                    QThread::msleep(10);
                throw ArchiveEngine::ArchiveError::cancelled();
            }
        };
        s.archiveRun.verify = [this](ArchiveEngine&, const ScanItem& item, const ArchiveTarget&) {
            called(QStringLiteral("verify"), item.name);
            return items.value(item.name).sizes;
        };
        return s;
    }

    QStringList eventNames() const { return events.names(); }
    UsageEventRecorder::Event event(const QString& name) const { return events.first(name); }
    // Returns a copy taken under the lock, so callers can loop over it while the run goes on
    // adding calls.
    QStringList callList() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// The host, port, path and name are spelled out again in the offline log line that
// unreachableTarget expects, so change them together.
ArchiveTarget nasTarget() {
    ArchiveTarget t;
    t.name = QStringLiteral("书房 NAS");
    t.kind = BackendKind::nasSSH;
    t.sshHost = QStringLiteral("me@nas");
    t.sshPort = 2222;
    t.remotePath = QStringLiteral("/volume1/归档");
    return t;
}

// Polls while the event loop keeps turning. Blocking the test thread instead would hold back
// whatever the run queues to it, and isWorking might never turn false. The condition may have side
// effects such as try_acquire, as the wait ends at the first true.
bool waitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000);
}

// One selected cold folder per script, each a real folder with a file in it,
// in a fresh folder of the temp home.
class Fixture {
public:
    Fixture(Scripted& scripted, const QList<ItemScript>& scripts,
            const ArchiveTarget& target = nasTarget())
        : m_dir(TempHome::instance()->makeDir(QStringLiteral("Projects")) +
                QStringLiteral("/run-XXXXXX")) {
        QList<ScanItem> found;
        for (const ItemScript& s : scripts) {
            scripted.items.insert(s.name, s);
            ScanItem item;
            item.name = s.name;
            // A numbered parent for each item, as in 0/proj and 1/Proj. Items whose names are
            // equal or differ only in case thus get separate folders on any file system.
            item.path = m_dir.filePath(QString::number(found.size()) + QLatin1Char('/') + s.name);
            // The claimed size, unrelated to the 1000 bytes written below. One to three items
            // claim 300, 600 or 900 MiB, which all fall in the "100MB-1GB" range that outcomes
            // expects, but a fourth would bring the sum to 1200 MiB.
            item.size = 300 * MiB;
            item.category = ScanCategory::coldArchive;
            FixtureTree::writeRandomFile(item.path + QStringLiteral("/data"), 1000);
            found.append(item);
        }
        run = std::make_unique<ArchiveRunFixture>(scripted.services(), found, target);
        state = &run->state();
    }

    QStringList newLog() const { return run->newLog(); }
    void markLog() { run->markLog(); }
    QString pathOf(const QString& name) const { return run->pathOf(name); }
    bool runUntilDone(bool deleteAfter) { return run->runUntilDone(deleteAfter); }

    std::unique_ptr<ArchiveRunFixture> run;
    // Borrowed from run, so it dangles once run is reset, as closingTheStateStopsTheRun does. Take
    // what is needed from it before that.
    AppState* state = nullptr;

private:
    QTemporaryDir m_dir;
};

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name without the ending, and
// its column names and types must match the QFETCH lines there. Q_OBJECT in a .cpp file is also
// why the moc output is included at the end.
class TestArchiveRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingToDo_data();
    void nothingToDo();
    void outcomes_data();
    void outcomes();
    void localFolderRemoval_data();
    void localFolderRemoval();
    void removalThatFailsPartWay();
    void unreachableTarget();
    void progressOverTheRun();
    void lateProgressChangesNothing();
    void stateWhileRunning();
    void stopBeforeTheFirstItem();
    void stopDuringATransfer();
    void stopDuringASizeCheck_data();
    void stopDuringASizeCheck();
    void stopThatTheTransferIgnores();
    void closingTheStateStopsTheRun();
};

void TestArchiveRun::nothingToDo_data() {
    QTest::addColumn<bool>("withTarget");
    QTest::addColumn<bool>("withSelection");
    QTest::newRow("no active target") << false << true;
    QTest::newRow("nothing selected") << true << false;
}

void TestArchiveRun::nothingToDo() {
    QFETCH(bool, withTarget);
    QFETCH(bool, withSelection);
    Scripted scripted;
    Fixture fixture(scripted, {script("a")});
    AppState& state = *fixture.state;
    if (!withTarget)
        state.setActiveTargetID(QUuid());
    if (!withSelection)
        state.setSelected([](const ScanItem&) { return true; }, false);
    // Taken after the target or selection is cleared, so events from that setup don't count
    // against the run.
    const QStringList events = scripted.eventNames();
    state.archiveSelected(true);
    QVERIFY(!state.isWorking());
    QVERIFY(!state.canStopArchive());
    QVERIFY(!state.archiveEngine());
    // The checks above cover what happens at once. This wait gives a wrongly started task time to
    // call the engine, log or send an event before the lists are compared.
    QTest::qWait(50);
    QCOMPARE(scripted.eventNames(), events);
    QVERIFY(scripted.callList().isEmpty());
    QVERIFY(fixture.newLog().isEmpty());
}

void TestArchiveRun::outcomes_data() {
    using T = ItemScript::Transfer;
    QTest::addColumn<QList<ItemScript>>("items");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("result");

    QTest::newRow("second of three fails to transfer")
        << QList<ItemScript>{script("a"), script("b", T::fails), script("c")}
        << QStringList{"归档成功：a", "归档失败：b — 传输失败（退出码 23）：some files vanished",
                       "归档成功：c", "归档结束：成功 2 项，失败 1 项"}
        << "partial";
    // The limit is inclusive: 990 of 1000 is exactly 99 per cent and passes, 989 is 98.9 per cent
    // and counts as failed even though the transfer itself succeeded.
    QTest::newRow("size check at 99 per cent")
        << QList<ItemScript>{script("at", T::succeeds, Sizes{1000, 990}),
                             script("below", T::succeeds, Sizes{1000, 989})}
        << QStringList{"归档成功：at", "归档完成但校验有差异：below",
                       "归档结束：成功 1 项，失败 1 项"}
        << "partial";
    QTest::newRow("remote size unreadable counts as sent")
        << QList<ItemScript>{script("a", T::succeeds, std::nullopt)}
        << QStringList{"归档成功：a", "归档结束：成功 1 项，失败 0 项"} << "ok";
    // Three ways to fail, and none of them ends the run early: a transfer error, a size difference
    // and a program that won't start. With nothing sent the result is "failed", not "partial".
    QTest::newRow("every item fails")
        << QList<ItemScript>{script("a", T::fails), script("b", T::succeeds, Sizes{500, 0}),
                             script("c", T::failsToLaunch)}
        << QStringList{"归档失败：a — 传输失败（退出码 23）：some files vanished",
                       "归档完成但校验有差异：b", "归档失败：c — execve: No such file",
                       "归档结束：成功 0 项，失败 3 项"}
        << "failed";
}

void TestArchiveRun::outcomes() {
    QFETCH(QList<ItemScript>, items);
    QFETCH(QStringList, log);
    QFETCH(QString, result);
    Scripted scripted;
    Fixture fixture(scripted, items);
    AppState& state = *fixture.state;
    QVERIFY(fixture.runUntilDone(false));

    QCOMPARE(fixture.newLog(), log);
    // Holds for the row where every item fails too: progress tells how far the run got, not how
    // well it went.
    QCOMPARE(state.workProgress(), 1.0);
    QCOMPARE(state.workMessage(), QStringLiteral("归档结束"));
    QVERIFY(!state.canStopArchive());
    QVERIFY(!state.archiveEngine());
    // Without removal the destination is never asked about.
    for (const QString& call : scripted.callList())
        QVERIFY2(!call.startsWith(QLatin1String("exists")), qPrintable(call));
    for (const ItemScript& item : items)
        QVERIFY(QFileInfo(fixture.pathOf(item.name)).isDir());

    const QStringList names = scripted.eventNames();
    // Only the last two names are compared, because setting up the state may have sent events of
    // its own.
    QCOMPARE(names.mid(names.size() - 2), (QStringList{"archive_start", "archive_done"}));
    QCOMPARE(scripted.event("archive_start").props,
             (AppServices::Properties{{"count", QString::number(items.size())},
                                      {"size", "100MB-1GB"},
                                      {"kind", "NAS 网络存储"}}));
    const AppServices::Properties done = scripted.event("archive_done").props;
    QCOMPARE(done.value("result"), result);
    QCOMPARE(done.keys(), (QStringList{"duration", "failed", "result", "sent"}));
    QCOMPARE(done.value("duration"), QStringLiteral("<1s"));
}

void TestArchiveRun::localFolderRemoval_data() {
    using T = ItemScript::Transfer;
    QTest::addColumn<QList<ItemScript>>("items");
    QTest::addColumn<QString>("insideOf"); // the target's folder lies in this item's folder
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("removed");

    // Removal follows each item directly, before the next transfer starts, so the log alternates
    // between the two lines.
    QTest::newRow("measured and passed")
        << QList<ItemScript>{script("a"), script("b", T::succeeds, Sizes{1000, 990})} << QString()
        << QStringList{"归档成功：a", "本地已删除：a", "归档成功：b", "本地已删除：b"}
        << QStringList{"a", "b"};
    QTest::newRow("size check failed")
        << QList<ItemScript>{script("a", T::succeeds, Sizes{1000, 989})} << QString()
        << QStringList{"归档完成但校验有差异：a"} << QStringList{};
    QTest::newRow("transfer failed")
        << QList<ItemScript>{script("a", T::fails)} << QString()
        << QStringList{"归档失败：a — 传输失败（退出码 23）：some files vanished"} << QStringList{};
    // Removal asks for more than the transfer does. An unreadable remote size still counts as
    // sent, but it proves nothing about the copy, so the local folder stays.
    QTest::newRow("remote size unreadable")
        << QList<ItemScript>{script("a", T::succeeds, std::nullopt)} << QString()
        << QStringList{"归档成功：a", "本地未删除：a — 读不到远端大小，无法确认副本完整"}
        << QStringList{};
    // 60 against 0 passes the transfer check, whereas 500 against 0 fails it in outcomes. The 60
    // can't be excused by its gap alone, since 1000 against 989 differs by just 11 and fails. A
    // copy measured as 0 must therefore be refused separately before anything is deleted.
    QTest::newRow("small folder whose copy measures 0")
        << QList<ItemScript>{script("a", T::succeeds, Sizes{60, 0})} << QString()
        << QStringList{"归档成功：a", "本地未删除：a — 量出的大小为 0，无法确认副本完整"}
        << QStringList{};
    QTest::newRow("local size read as 0")
        << QList<ItemScript>{script("a", T::succeeds, Sizes{0, 0})} << QString()
        << QStringList{"归档成功：a", "本地未删除：a — 量出的大小为 0，无法确认副本完整"}
        << QStringList{};
    // Sizes match here, and the folder must still stay: files left from an earlier copy could make
    // up for ones that are missing now.
    ItemScript existed = script("a");
    existed.existed = true;
    QTest::newRow("destination there before")
        << QList<ItemScript>{existed} << QString()
        << QStringList{"归档成功：a", "本地未删除：a — 目标上原本就有同名目录，副本可能混有旧文件"}
        << QStringList{};
    ItemScript unknown = script("a");
    unknown.existed = std::nullopt;
    QTest::newRow("destination unknown")
        << QList<ItemScript>{unknown} << QString()
        << QStringList{"归档成功：a", "本地未删除：a — 无法确认目标上原本没有同名目录"}
        << QStringList{};
    // On a target that ignores case both would land in one folder, where neither copy could be
    // measured by itself. Both are kept, including the one sent first, so the clash has to be
    // known before the first removal. The refusal is per item, and "other" still goes.
    QTest::newRow("two items of one name, the third removed")
        << QList<ItemScript>{script("proj"), script("Proj"), script("other")} << QString()
        << QStringList{"归档成功：proj",
                       "本地未删除：proj — 本次还有同名目录，在目标上会合并到一起",
                       "归档成功：Proj",
                       "本地未删除：Proj — 本次还有同名目录，在目标上会合并到一起",
                       "归档成功：other",
                       "本地已删除：other"}
        << QStringList{"other"};
    // Deleting the item would delete the copy along with it.
    QTest::newRow("target inside the item")
        << QList<ItemScript>{script("a")} << "a"
        << QStringList{"归档成功：a", "本地未删除：a — 目标目录在它里面"} << QStringList{};
}

void TestArchiveRun::localFolderRemoval() {
    QFETCH(QList<ItemScript>, items);
    QFETCH(QString, insideOf);
    QFETCH(QStringList, log);
    QFETCH(QStringList, removed);
    Scripted scripted;
    // Names that differ only in case are one folder on many targets; on this
    // file system they are two, each in its own numbered folder.
    Fixture fixture(scripted, items);
    AppState& state = *fixture.state;
    if (!insideOf.isEmpty()) {
        ArchiveTarget inside;
        inside.name = QStringLiteral("U 盘");
        inside.kind = BackendKind::mountedVolume;
        // The "/./" and the trailing slash make this a path that is not in its plain form, and it
        // must still be recognised as lying inside the item.
        inside.remotePath = fixture.pathOf(insideOf) + QStringLiteral("/./backup/");
        state.upsertTarget(inside);
        // Saving the target is not part of the run, so the log is marked again to leave out any
        // line it wrote.
        fixture.markLog();
    }
    // Taken before the run, so a kept folder is compared by its contents and not just by its
    // existence. A half-done removal would otherwise pass.
    QMap<QString, QMap<QString, QString>> trees;
    for (const ItemScript& item : items)
        trees.insert(item.name, FixtureTree::snapshot(fixture.pathOf(item.name)));

    QVERIFY(fixture.runUntilDone(true));
    const QStringList written = fixture.newLog();
    // The last line is the closing summary, which outcomes covers; the rows here list only the
    // lines about items.
    QCOMPARE(written.mid(0, written.size() - 1), log);
    for (const ItemScript& item : items) {
        const QString path = fixture.pathOf(item.name);
        if (removed.contains(item.name)) {
            QVERIFY2(!QFileInfo::exists(path), qPrintable(item.name));
        } else {
            QVERIFY2(QFileInfo(path).isDir(), qPrintable(item.name));
            QCOMPARE(FixtureTree::snapshot(path), trees.value(item.name));
        }
    }
    // The items stay listed, removed or not.
    QCOMPARE(state.items().size(), items.size());
}

void TestArchiveRun::removalThatFailsPartWay() {
    Scripted scripted;
    Fixture fixture(scripted, {script("half")});
    // Puts an entry into the folder that can't be deleted. Where that can't be arranged the test
    // is skipped, as the removal would simply succeed.
    const UndeletableEntry stubborn(fixture.pathOf("half"));
    if (!stubborn.ready())
        QSKIP(qPrintable(stubborn.reason()));
    QVERIFY(fixture.runUntilDone(true));
    const QStringList log = fixture.newLog();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0], QStringLiteral("归档成功：half"));
    QVERIFY2(
        log[1].startsWith(QStringLiteral("本地删除未完成：half — 有 1 项删不掉（half/locked/")) &&
            log[1].contains(stubborn.cause()),
        qPrintable(log[1]));
    // The removal is not rolled back: what could be deleted is gone and the stubborn file remains.
    // That is why the log must say "未完成" and name what is left, and not claim that the folder was
    // kept.
    QVERIFY(QFileInfo::exists(stubborn.file()));
    QVERIFY(!QFileInfo::exists(fixture.pathOf("half") + QStringLiteral("/data")));
}

void TestArchiveRun::unreachableTarget() {
    Scripted scripted;
    scripted.reachable = false;
    Fixture fixture(scripted, {script("a"), script("b")});
    AppState& state = *fixture.state;
    // No run is going yet, so this only leaves a message behind. The same text is expected after
    // the run, which shows that an offline run does not write a message, and the result is still
    // "offline" and not "cancelled".
    state.stopArchive();
    QCOMPARE(state.workMessage(), QStringLiteral("正在停止…"));
    const int diskReads = scripted.diskReads;
    QVERIFY(fixture.runUntilDone(true));

    QCOMPARE(fixture.newLog(),
             QStringList{"归档失败：连不上 书房 NAS — me@nas:2222 : /volume1/归档"});
    QCOMPARE(scripted.event("archive_done").props,
             (AppServices::Properties{{"result", "offline"}, {"sent", "0"}}));
    QCOMPARE(state.workProgress(), 0.0);
    QCOMPARE(state.workMessage(), QStringLiteral("正在停止…"));
    QCOMPARE(int(scripted.diskReads), diskReads);
    QVERIFY(!state.canStopArchive());
    QVERIFY(!state.archiveEngine());
    // The connection check comes first and ends the run, so neither item is looked at and both
    // folders are left alone even though removal was asked for.
    QCOMPARE(scripted.callList(), QStringList{"connect"});
}

void TestArchiveRun::progressOverTheRun() {
    Scripted scripted;
    ItemScript a = script("a");
    // With two items the overall value is (items before + fraction) / 2. The 0.5 of a gives 0.25
    // and its 1.0 gives 0.5; the 0.5 of b gives (1 + 0.5) / 2 = 0.75. The first 0.0 changes
    // nothing, so no signal is expected for it, and -1.0 changes only the message.
    a.progress = {{0.0, "准备传输 a"}, {0.5, "a"}, {-1.0, "a · 已传 3 个文件"}, {1.0, "a 完成"}};
    ItemScript b = script("b");
    b.progress = {{0.5, "b"}};
    Fixture fixture(scripted, {a, b});
    AppState& state = *fixture.state;
    QStringList messages;
    QList<double> progress;
    connect(&state, &AppState::workMessageChanged, this, [&] { messages << state.workMessage(); });
    connect(&state, &AppState::workProgressChanged, this,
            [&] { progress << state.workProgress(); });
    QVERIFY(fixture.runUntilDone(false));

    QCOMPARE(messages, (QStringList{"正在传 a（1/2）", "正在传：准备传输 a", "正在传：a",
                                    "正在传：a · 已传 3 个文件", "正在传：a 完成",
                                    "正在传 b（2/2）", "正在传：b", "归档结束"}));
    // The final 1.0 is not reported by b, whose script stops at half. It comes from the run
    // itself.
    QCOMPARE(progress, (QList<double>{0.25, 0.5, 0.75, 1.0}));
}

void TestArchiveRun::lateProgressChangesNothing() {
    Scripted scripted;
    Fixture fixture(scripted, {script("a")});
    AppState& state = *fixture.state;
    QVERIFY(fixture.runUntilDone(false));
    ArchiveEngine::Progress late;
    {
        std::lock_guard lock(scripted.mutex);
        // Copied out under the lock and called outside it. The engine callback may outlive the run
        // in this way, so it must stay callable after the end.
        late = scripted.lastProgress;
    }
    QVERIFY(late);
    // A reader thread that reports after the end.
    std::unique_ptr<QThread> reader(QThread::create([&] { late(0.1, QStringLiteral("a")); }));
    reader->start();
    QVERIFY(reader->wait(10000));
    // The thread has finished, but its report may still be queued to this thread. Without turning
    // the event loop the checks below would pass before the report was handled. If it were
    // accepted, progress would drop to 0.1.
    QTest::qWait(100);
    QCOMPARE(state.workMessage(), QStringLiteral("归档结束"));
    QCOMPARE(state.workProgress(), 1.0);
}

void TestArchiveRun::stateWhileRunning() {
    Scripted scripted;
    std::binary_semaphore reached(0);
    std::binary_semaphore resume(0);
    Fixture fixture(scripted, {script("a")});
    AppState& state = *fixture.state;
    scripted.hook = {};
    // A whole run first, so that progress stands at 1.0 and the 0.0 checked after the second start
    // proves a reset. Nothing is removed, so the same item can be sent again.
    QVERIFY(fixture.runUntilDone(false));
    QCOMPARE(state.workProgress(), 1.0);
    scripted.hook = [&](const QString& phase, const QString&) {
        if (phase == QLatin1String("archive")) {
            reached.release();
            // The time limit lets the run's thread go on by itself if a check fails and the test
            // returns without releasing it.
            resume.try_acquire_for(std::chrono::seconds(30));
        }
    };
    QSignalSpy canStop(&state, &AppState::canStopArchiveChanged);
    state.archiveSelected(false);
    // Set before the task runs, and the engine already there for a stop.
    QVERIFY(state.isWorking());
    QVERIFY(state.canStopArchive());
    QCOMPARE(state.workProgress(), 0.0);
    QVERIFY(state.archiveEngine());
    QVERIFY(waitUntil([&] { return reached.try_acquire(); }));
    QVERIFY(state.archiveEngine() && !state.archiveEngine()->isCancelled());
    resume.release();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));
    // One change when the run starts and one when it ends, with no flicker between.
    QCOMPARE(canStop.size(), 2);
    QVERIFY(!state.archiveEngine());
}

void TestArchiveRun::stopBeforeTheFirstItem() {
    Scripted scripted;
    std::binary_semaphore resume(0);
    scripted.hook = [&](const QString& phase, const QString&) {
        if (phase == QLatin1String("connect"))
            resume.try_acquire_for(std::chrono::seconds(30));
    };
    Fixture fixture(scripted, {script("a"), script("b"), script("c")});
    AppState& state = *fixture.state;
    state.archiveSelected(true);
    // At once, before the run's task has looked at anything.
    state.stopArchive();
    QCOMPARE(state.workMessage(), QStringLiteral("正在停止…"));
    QVERIFY(state.canStopArchive());
    resume.release();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));

    QCOMPARE(fixture.newLog(),
             (QStringList{"已停止，剩余 3 项未传", "归档已停止：成功 0 项，失败 0 项"}));
    // The connection check still completes after the stop, but no item is asked about or sent.
    QCOMPARE(scripted.callList(), QStringList{"connect"});
    QCOMPARE(state.workMessage(), QStringLiteral("已停止"));
    QCOMPARE(scripted.event("archive_done").props.value("result"), QStringLiteral("cancelled"));
    for (const char* name : {"a", "b", "c"})
        QVERIFY(QFileInfo(fixture.pathOf(name)).isDir());
}

void TestArchiveRun::stopDuringATransfer() {
    Scripted scripted;
    std::binary_semaphore reached(0);
    scripted.hook = [&](const QString& phase, const QString& name) {
        if (phase == QLatin1String("archive") && name == QLatin1String("b"))
            reached.release();
    };
    Fixture fixture(scripted, {script("a"), script("b", ItemScript::Transfer::waitsForStop),
                               script("c"), script("d")});
    AppState& state = *fixture.state;
    state.archiveSelected(true);
    QVERIFY(waitUntil([&] { return reached.try_acquire(); }));
    state.stopArchive();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));

    // The interrupted b counts as neither sent nor failed, and no line gives the number left,
    // unlike a stop that is noticed between items. What was finished before the stop stays
    // finished: a is sent and its local folder removed.
    QCOMPARE(fixture.newLog(),
             (QStringList{"归档成功：a", "本地已删除：a", "归档已停止：成功 1 项，失败 0 项"}));
    QCOMPARE(state.workProgress(), 0.0);
    QCOMPARE(state.workMessage(), QStringLiteral("已停止"));
    const AppServices::Properties done = scripted.event("archive_done").props;
    QCOMPARE(done.value("result"), QStringLiteral("cancelled"));
    QCOMPARE(done.value("sent"), QStringLiteral("1"));
    QCOMPARE(done.value("failed"), QStringLiteral("0"));
    QVERIFY(!scripted.callList().contains("archive c"));
    for (const char* name : {"b", "c", "d"})
        QVERIFY(QFileInfo(fixture.pathOf(name)).isDir());
}

void TestArchiveRun::closingTheStateStopsTheRun() {
    Scripted scripted;
    std::binary_semaphore reached(0);
    scripted.hook = [&](const QString& phase, const QString& name) {
        if (phase == QLatin1String("archive") && name == QLatin1String("a"))
            reached.release();
    };
    Fixture fixture(scripted, {script("a", ItemScript::Transfer::waitsForStop), script("b")});
    fixture.state->archiveSelected(true);
    QVERIFY(waitUntil([&] { return reached.try_acquire(); }));
    // A share of our own, because the state is about to be destroyed and the stop flag has to be
    // read afterwards.
    const std::shared_ptr<ArchiveEngine> engine = fixture.state->archiveEngine();
    QVERIFY(engine);
    fixture.run.reset();
    QVERIFY(engine->isCancelled());
    // The run notices the stop and never begins the next item, with nobody to report to.
    QVERIFY(waitUntil([&] { return engine.use_count() == 1; }));
    QVERIFY(!scripted.callList().contains("archive b"));
}

void TestArchiveRun::stopDuringASizeCheck_data() {
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<QStringList>("log");
    // A stop during the check doesn't undo the item: its transfer is complete, so it is still
    // measured, counted and removed. Only the items after it are dropped, here 2 of 3.
    QTest::newRow("first of three")
        << "a"
        << QStringList{"归档成功：a", "本地已删除：a", "已停止，剩余 2 项未传",
                       "归档已停止：成功 1 项，失败 0 项"};
    // Nothing is left to skip, so there is no line about remaining items, yet the run still ends
    // as stopped and not as finished.
    QTest::newRow("last of three") << "c"
                                   << QStringList{"归档成功：a",
                                                  "本地已删除：a",
                                                  "归档成功：b",
                                                  "本地已删除：b",
                                                  "归档成功：c",
                                                  "本地已删除：c",
                                                  "归档已停止：成功 3 项，失败 0 项"};
}

void TestArchiveRun::stopDuringASizeCheck() {
    QFETCH(QString, stopAt);
    QFETCH(QStringList, log);
    Scripted scripted;
    std::binary_semaphore reached(0);
    std::binary_semaphore resume(0);
    scripted.hook = [&](const QString& phase, const QString& name) {
        if (phase == QLatin1String("verify") && name == stopAt) {
            reached.release();
            resume.try_acquire_for(std::chrono::seconds(30));
        }
    };
    Fixture fixture(scripted, {script("a"), script("b"), script("c")});
    AppState& state = *fixture.state;
    state.archiveSelected(true);
    QVERIFY(waitUntil([&] { return reached.try_acquire(); }));
    // The run is held inside verify here, so the flag is set before the sizes are returned.
    // Releasing first would let the run move on to the next item before the stop.
    state.stopArchive();
    resume.release();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));
    QCOMPARE(fixture.newLog(), log);
    QCOMPARE(state.workMessage(), QStringLiteral("已停止"));
    QCOMPARE(state.workProgress(), 0.0);
}

void TestArchiveRun::stopThatTheTransferIgnores() {
    // A tar stream runs to its end whatever the stop; its item still counts.
    Scripted scripted;
    std::binary_semaphore reached(0);
    std::binary_semaphore resume(0);
    // The script for a succeeds without looking at the stop flag. Holding it here until the stop
    // is set gives a transfer that returns normally although it was told to stop.
    scripted.hook = [&](const QString& phase, const QString& name) {
        if (phase == QLatin1String("archive") && name == QLatin1String("a")) {
            reached.release();
            resume.try_acquire_for(std::chrono::seconds(30));
        }
    };
    Fixture fixture(scripted, {script("a"), script("b")});
    AppState& state = *fixture.state;
    state.archiveSelected(false);
    QVERIFY(waitUntil([&] { return reached.try_acquire(); }));
    state.stopArchive();
    resume.release();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));
    // a is counted as sent, and the stop takes effect before b, which is the 1 item left.
    QCOMPARE(fixture.newLog(), (QStringList{"归档成功：a", "已停止，剩余 1 项未传",
                                            "归档已停止：成功 1 项，失败 0 项"}));
}

ORVANE_TEST_MAIN(TestArchiveRun)
#include "tst_archiverun.moc"
