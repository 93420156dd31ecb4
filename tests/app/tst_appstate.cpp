/*
 * Checks the state object behind the window: its list of archive targets and their file, its log,
 * and its scans, clean-ups and AI judgements. A Script supplies canned scan results and verdicts
 * and records the usage events sent, while the targets file and, in most clean-ups, the clean
 * engine are the real ones, working in a temporary home. Long operations return at once and
 * publish their results through the event loop, so a test starts one, waits for the busy flag to
 * fall, and then compares items, messages, log lines and events. The targets file and the list of
 * kept copies outlive a state, so they are cleared before each test.
 */
#include "KeptCopyFiles.h"
#include "TestMain.h"
#include "UsageEventRecorder.h"
#include "WriteProtectedFolder.h"

#include "app/AppState.h"
#include "platform/AppPaths.h"
#include "platform/ByteFormat.h"
#include "platform/Clock.h"
#include "platform/KeptCopies.h"
#include "telemetry/Analytics.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <mutex>
#include <semaphore>
#include <thread>

#include <unistd.h>

namespace {

// The qint64 type carries into products such as 900 * MiB, so a larger factor, from 2048 up, does
// not overflow an int.
constexpr qint64 MiB = 1024 * 1024;

using Event = UsageEventRecorder::Event;

// Scripted engines and a recorder of the usage events the state sends.
struct Script {
    QList<ScanItem> scanResult;
    QStringList scanProgress;
    // An empty optional in the list is a question left unanswered; a list that has run out answers
    // the same way.
    QList<std::optional<AIVerdict>> verdicts; // answered in call order
    // Guards judged and verdicts, since judge may run off the main thread. Tests read judged only
    // after the work has ended.
    std::mutex mutex;
    UsageEventRecorder events;
    QStringList judged;
    // Read at each call of aiAvailable, not copied when services() is called.
    bool ai = true;

    // The callbacks hold this, so a Script must outlive the states built from it. Tests declare it
    // before the AppState, which is then destroyed first.
    AppServices services() {
        // Whatever is not replaced below keeps its default. The clean engine is among these, which
        // is why cleanUpWithRealTrash really moves files.
        AppServices s = AppServices::defaults();
        s.diskInfo = [] { return DiskInfo{1000, 400}; };
        s.aiAvailable = [this] { return ai; };
        // Sends all progress texts first and then returns the result, on whichever thread the
        // state calls it.
        s.scan = [this](const ScanEngine::Progress& progress) {
            for (const QString& text : scanProgress)
                progress(text);
            return scanResult;
        };
        // The name is noted and the verdict taken under one lock, so the n-th name in judged
        // belongs to the n-th verdict.
        s.judge = [this](const ScanItem& item) -> std::optional<AIVerdict> {
            std::lock_guard lock(mutex);
            judged << item.name;
            return verdicts.isEmpty() ? std::nullopt : verdicts.takeFirst();
        };
        s.track = events.callback();
        return s;
    }

    QStringList eventNames() const { return events.names(); }
    Event lastEvent() const { return events.last(); }
};

// Without a path the item points below "none/" in the temporary home. Nothing here creates that
// folder, so such an item has no file behind it.
ScanItem item(const QString& name, ScanCategory category, qint64 size,
              const QString& path = QString()) {
    ScanItem i;
    i.name = name;
    i.category = category;
    i.size = size;
    i.path = path.isEmpty() ? TempHome::instance()->file("none/" + name) : path;
    return i;
}

// The id is left as ArchiveTarget makes it. Tests count on two calls giving two different ids,
// even for the same name, because upsertTarget tells targets apart by id.
ArchiveTarget target(const QString& name) {
    ArchiveTarget t;
    t.name = name;
    t.kind = BackendKind::nasSSH;
    t.sshHost = QStringLiteral("me@nas");
    t.remotePath = QStringLiteral("/vol");
    return t;
}

// Writes past AppState, so the file can hold bytes that the state itself would not produce. It
// returns void because QVERIFY leaves a function with a plain return.
void writeTargets(const QByteArray& bytes) {
    QFile file(AppState::targetsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString logMessage(const QString& line) {
    // "[HH:mm:ss] " is eleven characters.
    return line.mid(11);
}

// Drops the times, so whole logs can be compared without regard to the clock.
QStringList logMessages(const AppState& state) {
    QStringList messages;
    for (const QString& line : state.logLines())
        messages << logMessage(line);
    return messages;
}

// qWaitFor keeps the event loop running between checks. A plain sleep would block the delivery of
// background results to the state, and the condition would stay false. On a timeout of 20 s it
// returns false, so callers wrap it in QVERIFY or check the result.
bool waitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 20000);
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. Taking the shared list of
    // kept copies empties it; an entry left by an earlier test would otherwise appear in the next
    // state's log and upset the line counts.
    void init() {
        QFile::remove(AppState::targetsFile());
        KeptCopyFiles::removeAll(AppState::targetsFile());
        KeptCopies::shared().take();
    }

    void targetsFile_data();
    void targetsFile();
    void targetsFileLivesInTheAppFolder();
    void unreadableTargetsFileIsKeptBeforeTheNextSave_data();
    void unreadableTargetsFileIsKeptBeforeTheNextSave();
    void copiesKeptElsewhereAreLogged();
    void targetListThatCannotBeSavedIsNotLoggedAsSaved_data();
    void targetListThatCannotBeSavedIsNotLoggedAsSaved();
    void upsertReplacesInPlaceOrAppends();
    void removeTargetMovesTheActiveOne_data();
    void removeTargetMovesTheActiveOne();
    void activeTargetHasNoFallback();
    void logKeepsTheLast200();
    void toggleAndSetSelection();
    void scanPublishesResultsInOrder();
    void scanTwiceStartsOne();
    void scanDurationStartsAtTheRequest();
    void emptyScan();
    void eventsReachTheRecorder();
    void cleanUpWithRealTrash();
    void cleanUpWithNothingSelected();
    void batchJudgementWithOneUnanswered();
    void batchSkipsKeepAndJudgedItems();
    void batchRefusedWhileWorking();
    void aiUnavailableChangesNothing();
    void singleJudgementOfRemovedItemStillLogs();
    void singleJudgementWithoutAnswer();
};

void TestAppState::targetsFile_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: no file
    QTest::addColumn<int>("count");
    QTest::newRow("missing") << QByteArray() << 0;
    QTest::newRow("empty array") << QByteArray("[]") << 0;
    QTest::newRow("not JSON") << QByteArray("{not json") << 0;
    QTest::newRow("an object, not an array") << QByteArray("{}") << 0;
    // One bad element rejects the whole list: the count is 0, not 1 for the object that could be
    // read.
    QTest::newRow("an element that is not an object") << QByteArray("[{}, 3]") << 0;
    // A missing id does not reject an entry. Both load, and targetsFile() also checks that the
    // first, now active, has an id that is not null.
    QTest::newRow("first entry without id")
        << QByteArray("[{\"name\":\"a\"},{\"name\":\"b\"}]") << 2;
}

void TestAppState::targetsFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    if (!bytes.isEmpty())
        writeTargets(bytes);
    Script script;
    AppState state(script.services());
    QCOMPARE(state.targets().size(), count);
    QCOMPARE(state.activeTargetID().isNull(), count == 0);
    if (count > 0) {
        // The file names no active target; after loading it is the first of the list.
        QCOMPARE(state.activeTargetID(), state.targets().first().id);
        QVERIFY(!state.activeTargetID().isNull());
    }
    // Loading never writes: an unreadable file stays byte for byte.
    QFile file(AppState::targetsFile());
    if (bytes.isEmpty()) {
        QVERIFY(!file.exists());
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
}

void TestAppState::targetsFileLivesInTheAppFolder() {
    QCOMPARE(AppState::targetsFile(), AppPaths::appFolder() + "/targets.json");
    Script script;
    AppState state(script.services());
    state.upsertTarget(target(QStringLiteral("书房")));
    QFile file(AppState::targetsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    // The file is an array on a single line, with the id as the first key of an entry.
    QVERIFY(json.startsWith("[{\"id\":\""));
    QVERIFY(!json.contains('\n'));
    QCOMPARE(AppState::readTargetsFile()->size(), 1);
}

void TestAppState::unreadableTargetsFileIsKeptBeforeTheNextSave_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The text stops before the closing bracket. Used as it is, it is not valid JSON; with ,"a
    // note"] added it is valid, but its second element is a string. So the two rows cover a parse
    // failure and a wrong element type.
    const QByteArray stored = R"([{"id":"6f1c1a1e-2b7d-4c59-9a43-1d2e3f4a5b6c","name":"书房",)"
                              R"("kind":"nasSSH","sshHost":"me@nas","sshPort":22,)"
                              R"("remotePath":"/vol","note":""})";
    QTest::newRow("missing its final bracket") << stored;
    QTest::newRow("an element that is not an object") << stored + R"(,"a note"])";
}

void TestAppState::unreadableTargetsFileIsKeptBeforeTheNextSave() {
    QFETCH(QByteArray, bytes);
    const QString file = AppState::targetsFile();
    writeTargets(bytes);
    Script script;
    QString kept;
    {
        // The block ends this state before the file is spoilt again, so that the second one below
        // stands for a new start of the application.
        AppState state(script.services());
        // Loading alone neither logs nor copies anything. The copy is made only when a save is
        // about to replace the unreadable bytes.
        QVERIFY(state.targets().isEmpty());
        QVERIFY(state.logLines().isEmpty());
        QVERIFY(KeptCopyFiles::paths(file).isEmpty());

        const ArchiveTarget added = target(QStringLiteral("客厅"));
        state.upsertTarget(added);
        // The copy must equal the old file byte for byte, since it is all that remains of the
        // user's list after the save.
        QCOMPARE(KeptCopyFiles::contents(file), QList<QByteArray>{bytes});
        kept = KeptCopyFiles::paths(file).constFirst();
        QCOMPARE(
            logMessages(state),
            (QStringList{QStringLiteral("无法读取的 targets.json 已另存为：") + kept,
                         QStringLiteral("已保存存储目标：客厅（NAS 网络存储 · me@nas : /vol）")}));
        // Only the new target is stored; the entry from the unreadable file is not carried over,
        // even though a person could still read it there.
        QCOMPARE(AppState::readTargetsFile().value_or(QList<ArchiveTarget>{}),
                 QList<ArchiveTarget>{added});

        // The file now holds what was written: later saves keep nothing more.
        state.upsertTarget(target(QStringLiteral("阁楼")));
        state.removeTarget(added);
        QCOMPARE(KeptCopyFiles::paths(file), QStringList{kept});
        // Two lines from the first save and one from the second; a removal that is stored logs
        // nothing.
        QCOMPARE(state.logLines().size(), 3);
    }

    // Spoilt again, and read by a later start: kept on its own, the first copy untouched.
    const QByteArray later = bytes + "\n";
    // The extra newline makes these bytes differ from the first ones, so the two copies can be
    // told apart by content.
    writeTargets(later);
    AppState restarted(script.services());
    restarted.upsertTarget(target(QStringLiteral("车库")));
    const QList<QByteArray> copies = KeptCopyFiles::contents(file);
    QCOMPARE(copies.size(), 2);
    QVERIFY(copies.contains(bytes) && copies.contains(later));
    QCOMPARE(restarted.logLines().size(), 2);
    QVERIFY(
        logMessage(restarted.logLines().first()).startsWith("无法读取的 targets.json 已另存为："));
}

void TestAppState::copiesKeptElsewhereAreLogged() {
    // Kept before the state exists (at start-up), and on another thread.
    KeptCopies::shared().add({QStringLiteral("/data/Orvane/crash-seen.json"),
                              QStringLiteral("/data/Orvane/crash-seen.json.unreadable-1")});
    Script script;
    AppState state(script.services());
    // Copies already waiting are logged while the state is constructed, so no event loop is needed
    // here. The message gives the unreadable file by name only, but the copy by its full path.
    // Neither path has to exist.
    QCOMPARE(logMessages(state),
             QStringList{QStringLiteral("无法读取的 crash-seen.json 已另存为："
                                        "/data/Orvane/crash-seen.json.unreadable-1")});
    std::thread([] {
        KeptCopies::shared().add({QStringLiteral("/config/Orvane/Orvane.conf"),
                                  QStringLiteral("/config/Orvane/Orvane.conf.unreadable-1")});
    }).join();
    // The join above means the copy has been added by now, but its log line may need the event
    // loop to reach the state, hence the retrying comparison.
    QTRY_COMPARE(state.logLines().size(), 2);
    QCOMPARE(
        logMessage(state.logLines().last()),
        QStringLiteral("无法读取的 Orvane.conf 已另存为：/config/Orvane/Orvane.conf.unreadable-1"));
}

void TestAppState::targetListThatCannotBeSavedIsNotLoggedAsSaved_data() {
    QTest::addColumn<bool>("adding"); // else removing
    QTest::newRow("a target added") << true;
    QTest::newRow("a target removed") << false;
}

void TestAppState::targetListThatCannotBeSavedIsNotLoggedAsSaved() {
    QFETCH(bool, adding);
    Script script;
    AppState state(script.services());
    const ArchiveTarget study = target(QStringLiteral("书房")),
                        hall = target(QStringLiteral("客厅"));
    state.upsertTarget(study);
    state.upsertTarget(hall);
    // Both earlier saves have logged, so only the lines after this point belong to the refused
    // save.
    const qsizetype logged = state.logLines().size();

    // The folder is closed only now: the two targets above must be stored first, so that the
    // removal row has something to remove.
    WriteProtectedFolder refusing(AppPaths::appFolder());
    if (!refusing.ready())
        QSKIP(qPrintable(refusing.reason()));
    const ArchiveTarget attic = target(QStringLiteral("阁楼"));
    if (adding)
        state.upsertTarget(attic);
    else
        state.removeTarget(hall);

    // The list in memory is the one asked for, so the wizard's target is still
    // there to archive to; only the log tells that it is not stored.
    const QList<ArchiveTarget> asked =
        adding ? QList<ArchiveTarget>{study, hall, attic} : QList<ArchiveTarget>{study};
    QCOMPARE(state.targets(), asked);
    // An added target becomes active even if it could not be stored. In the other row hall was
    // active, as the last one added, so removing it passes the role to study.
    QCOMPARE(state.activeTargetID(), adding ? attic.id : study.id);
    // For root the folder is a read-only disk; for anyone else, one without write permission.
    const QString reason = ::geteuid() == 0
                               ? QStringLiteral("“Orvane”所在的磁盘是只读的。")
                               : QStringLiteral("没有权限把文件存到文件夹“Orvane”里。");
    // Exactly one new line is expected: the failure takes the place of the usual message that the
    // target was saved.
    QCOMPARE(logMessages(state).mid(logged),
             QStringList{QStringLiteral("存储目标列表未能保存：") + reason});
}

void TestAppState::upsertReplacesInPlaceOrAppends() {
    Script script;
    AppState state(script.services());
    QSignalSpy active(&state, &AppState::activeTargetIDChanged);
    const ArchiveTarget a = target("a"), b = target("b"), c = target("c");
    state.upsertTarget(a);
    state.upsertTarget(b);
    state.upsertTarget(c);
    QCOMPARE(state.activeTargetID(), c.id);

    // The copy keeps the id of b, so upsertTarget replaces the entry although its name, kind and
    // path all change.
    ArchiveTarget renamed = b;
    renamed.name = QStringLiteral("B2");
    renamed.kind = BackendKind::mountedVolume;
    renamed.remotePath = QStringLiteral("/media/x");
    state.upsertTarget(renamed);
    QCOMPARE(state.targets().size(), 3);
    QCOMPARE(state.targets()[1].name, QStringLiteral("B2"));
    QCOMPARE(state.targets()[0].id, a.id);
    QCOMPARE(state.targets()[2].id, c.id);
    // Replacing a target makes it active as well; c was active until here.
    QCOMPARE(state.activeTargetID(), b.id);
    QCOMPARE(logMessage(state.logLines().last()),
             QStringLiteral("已保存存储目标：B2（已挂载的盘 · /media/x）"));
    // The event has the same name for a replacement as for a new target, and its only property is
    // the kind, so neither the target's name nor its path is sent.
    QCOMPARE(script.lastEvent().name, QStringLiteral("target_added"));
    QCOMPARE(script.lastEvent().props,
             (AppServices::Properties{{"kind", QStringLiteral("已挂载的盘")}}));

    // The file holds the same list, and a new state reads it back with the first active.
    AppState reread(script.services());
    QCOMPARE(reread.targets(), state.targets());
    // The writing state had b active. The choice is not stored, so a new state starts with the
    // first entry again.
    QCOMPARE(reread.activeTargetID(), a.id);
}

void TestAppState::removeTargetMovesTheActiveOne_data() {
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("expectedActive"); // index in the list before removal; -1 none
    // With the active target removed, the first of those that remain takes over. Removing index 0
    // leaves old index 1 in front, while in the next row removing index 2 leaves index 0 there.
    QTest::newRow("remove the active first") << 0 << 0 << 1;
    QTest::newRow("remove the active last") << 2 << 2 << 0;
    QTest::newRow("remove another") << 2 << 0 << 2;
}

void TestAppState::removeTargetMovesTheActiveOne() {
    QFETCH(int, active);
    QFETCH(int, removed);
    QFETCH(int, expectedActive);
    Script script;
    AppState state(script.services());
    const QList<ArchiveTarget> list{target("a"), target("b"), target("c")};
    for (const auto& t : list)
        state.upsertTarget(t);
    // Adding the targets left the last one active, so each row has to set its own starting point.
    state.setActiveTargetID(list[active].id);
    // Counted after the set-up, because each added target logs a line and sends an event, while a
    // removal must do neither.
    const int logCount = int(state.logLines().size());
    const int eventCount = int(script.eventNames().size());
    state.removeTarget(list[removed]);
    QCOMPARE(state.targets().size(), 2);
    QCOMPARE(state.activeTargetID(), list[expectedActive].id);
    QCOMPARE(state.logLines().size(), logCount);
    QCOMPARE(script.eventNames().size(), eventCount);
    QCOMPARE(AppState::readTargetsFile()->size(), 2);

    // Removing the last one leaves no active target.
    for (const auto& t : list)
        state.removeTarget(t);
    // The loop also passes the target that was removed earlier, so removing one that is no longer
    // in the list must do no harm.
    QVERIFY(state.activeTargetID().isNull());
    QVERIFY(!state.activeTarget());
}

void TestAppState::activeTargetHasNoFallback() {
    Script script;
    AppState state(script.services());
    state.upsertTarget(target("a"));
    // An id that belongs to no target is accepted, and activeTarget() then returns nothing. It
    // must not fall back to the first entry, or an archive could go to a disk or host that was not
    // chosen.
    state.setActiveTargetID(QUuid::createUuid());
    QVERIFY(!state.activeTarget());
}

void TestAppState::logKeepsTheLast200() {
    Script script;
    AppState state(script.services());
    for (int i = 1; i <= 250; ++i)
        state.appendLog(QStringLiteral("消息 %1").arg(i));
    // Of 250 messages the oldest 50 are dropped, so the log runs from 51 to 250.
    QCOMPARE(state.logLines().size(), 200);
    QCOMPARE(logMessage(state.logLines().first()), QStringLiteral("消息 51"));
    QCOMPARE(logMessage(state.logLines().last()), QStringLiteral("消息 250"));
    const QRegularExpression shape(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    // This shape is what logMessage() relies on: a bracket, eight characters of time, a bracket
    // and a space make the eleven it cuts off.
    QVERIFY(shape.match(state.logLines().first()).hasMatch());
}

void TestAppState::toggleAndSetSelection() {
    Script script;
    script.scanResult = {item("a", ScanCategory::safeCache, 10),
                         item("b", ScanCategory::coldArchive, 20)};
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    state.toggleSelection(state.items()[1]);
    QVERIFY(state.items()[1].isSelected);
    QCOMPARE(state.selectedArchiveItems().size(), 1);
    QVERIFY(state.selectedCleanItems().isEmpty());
    // An item that is not in the list is ignored; it must not be added or change another item's
    // selection.
    state.toggleSelection(item("stranger", ScanCategory::safeCache, 1));
    state.setSelected([](const ScanItem& i) { return i.category == ScanCategory::safeCache; },
                      true);
    QCOMPARE(state.selectedCleanItems().size(), 1);
    // This also proves that setSelected left the item that did not match alone: had it cleared
    // "b", the toggle would select it and the next check would fail.
    state.toggleSelection(state.items()[1]);
    QVERIFY(!state.items()[1].isSelected);
}

void TestAppState::scanPublishesResultsInOrder() {
    Script script;
    script.scanProgress = {QStringLiteral("扫描缓存：应用日志"), QStringLiteral("分析：Code/x")};
    script.scanResult = {item("big", ScanCategory::coldArchive, 900 * MiB),
                         item("logs", ScanCategory::safeCache, 60 * MiB),
                         item("dmg", ScanCategory::safeCache, 150 * MiB)};
    AppState state(script.services());
    state.scan();
    // These checks run before the event loop does, so they show what scan() sets by itself before
    // it returns.
    QVERIFY(state.isScanning());
    QCOMPARE(state.scanMessage(), QStringLiteral("准备扫描…"));
    QVERIFY(state.items().isEmpty());

    QStringList messages;
    // Connected after scan(), so the first message, checked above, is not in the list. The later
    // ones arrive only once the event loop runs in waitUntil, so none is missed.
    connect(&state, &AppState::scanMessageChanged, this, [&] { messages << state.scanMessage(); });
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    QCOMPARE(messages,
             (QStringList{QStringLiteral("扫描缓存：应用日志"), QStringLiteral("分析：Code/x"),
                          QStringLiteral("扫描完成，共 3 项")}));
    QCOMPARE(state.items().size(), 3);
    QCOMPARE(state.cleanItems().size(), 2);
    // Only the two safeCache items count: 60 + 150 = 210 MiB. The 900 MiB project is for
    // archiving, not cleaning.
    QCOMPARE(state.cleanableSizeText(), ByteFormat::fileStyle(210 * MiB));
    QCOMPARE(logMessages(state).last(), "扫描完成：3 项，可清理 " + state.cleanableSizeText());
    QCOMPARE(script.eventNames(), (QStringList{"scan_start", "scan_done"}));
    const Event done = script.lastEvent();
    QCOMPARE(done.props.value("items"), QStringLiteral("3"));
    // Sizes are sent as ranges, not exact figures; 210 MiB falls between 100 MB and 1 GB.
    QCOMPARE(done.props.value("cleanable"), QStringLiteral("100MB-1GB"));
    // Only its presence is checked, as the value depends on how fast the machine is.
    QVERIFY(done.props.contains("duration"));
}

void TestAppState::scanTwiceStartsOne() {
    Script script;
    AppState state(script.services());
    state.scan();
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    // Leaves time for a second scan to show its events, if one had been started.
    QTest::qWait(50);
    QCOMPARE(script.eventNames(), (QStringList{"scan_start", "scan_done"}));
}

// The clock reads 200 s later on any other thread than on the main one, as if the
// background task began 200 s after the request: that wait counts.
void TestAppState::scanDurationStartsAtTheRequest() {
    const QDateTime requested(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
    // The main thread is captured here, while the test runs on it; the source itself may be called
    // from any thread.
    Clock::setSource([requested, main = QThread::currentThread()] {
        return QThread::currentThread() == main ? requested : requested.addSecs(200);
    });
    Script script;
    AppState state(script.services());
    state.scan();
    const bool finished = waitUntil([&] { return !state.isScanning(); });
    // Cleared before the check below, because a failing QVERIFY returns at once and would leave
    // the false clock in place for the tests that follow.
    Clock::setSource({});
    QVERIFY(finished);
    QCOMPARE(script.lastEvent().name, QStringLiteral("scan_done"));
    // The start is read on the main thread as 12:00:00 and the end on the background thread as
    // 12:03:20. That is 200 s, above the 180 s limit. Were both read in the background, the
    // duration would be 0.
    QCOMPARE(script.lastEvent().props.value("duration"), QStringLiteral(">3min"));
}

void TestAppState::emptyScan() {
    Script script;
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    QCOMPARE(state.scanMessage(), QStringLiteral("扫描完成，共 0 项"));
    QCOMPARE(logMessages(state).last(), QStringLiteral("扫描完成：0 项，可清理 零 KB"));
    QCOMPARE(script.lastEvent().props.value("cleanable"), QStringLiteral("<1MB"));
}

void TestAppState::eventsReachTheRecorder() {
    Script script;
    AppServices services = script.services();
    // Puts the real tracker back in place of the script's, so events go to the shared Analytics
    // object.
    services.track = AppServices::defaults().track;
    AppState state(services);
    state.upsertTarget(target("NAS"));
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    // The object is shared by the whole process and may hold events of earlier tests, so only the
    // newest three are taken.
    const QStringList recent = Analytics::shared().recentSnapshot(3);
    QCOMPARE(recent.size(), 3);
    QVERIFY(recent[0].endsWith(QStringLiteral(" target_added {kind=NAS 网络存储}")));
    QVERIFY(recent[1].endsWith(QStringLiteral(" scan_start")));
    QVERIFY(recent[2].contains(QStringLiteral(" scan_done {cleanable=<1MB,duration=<1s,items=0}")));
}

void TestAppState::cleanUpWithRealTrash() {
    const QString logs = TempHome::instance()->writeFile("Library/Logs/a.log", "log");
    Script script;
    // The temporary home itself, which the clean engine must refuse to move; the test checks at
    // the end that it still exists.
    ScanItem refused =
        item("家目录", ScanCategory::safeCache, 5 * MiB, TempHome::instance()->path());
    ScanItem good = item("日志", ScanCategory::safeCache, 60 * MiB, logs);
    ScanItem missing =
        item("不见了", ScanCategory::safeCache, 1 * MiB, TempHome::instance()->file("gone"));
    ScanItem archive = item("旧项目", ScanCategory::coldArchive, 900 * MiB);
    QStringList payload{TempHome::instance()->writeFile("Downloads/a.dmg", "1"),
                        TempHome::instance()->file("Downloads/vanished.pkg")};
    ScanItem installers =
        item("安装包", ScanCategory::safeCache, 200 * MiB, TempHome::instance()->file("Downloads"));
    // One file of the payload exists and the other was never created, which makes this item a
    // partial success.
    installers.payload = payload;
    script.scanResult = {refused, good, missing, archive, installers};
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    // Selects the archive item too. Cleaning must pass over it, so it is missing from the messages
    // and still in the list afterwards.
    state.setSelected([](const ScanItem&) { return true; }, true);

    QStringList workMessages;
    connect(&state, &AppState::workMessageChanged, this,
            [&] { workMessages << state.workMessage(); });
    const double progressBefore = state.workProgress();
    state.cleanSelected();
    QVERIFY(state.isWorking());
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));

    QCOMPARE(workMessages, (QStringList{"正在移到废纸篓…", "处理：家目录", "处理：日志",
                                        "处理：不见了", "处理：安装包", ""}));
    // Cleaning reports by message only and leaves the progress value alone.
    QCOMPARE(state.workProgress(), progressBefore);
    const QStringList log = logMessages(state);
    // Freed space is 60 + 200 = 260 MiB: the installers count in full although one of their two
    // files was skipped. For the same reason the failures are 2, the refused and the missing item,
    // while the partial one only gets a line of its own.
    QCOMPARE(log.mid(log.size() - 4),
             (QStringList{"清理完成：释放 " + ByteFormat::fileStyle(260 * MiB) + "，失败 2 项",
                          "· 家目录 — 拒绝操作顶层目录", "· 不见了 — gone：路径不存在",
                          "· 安装包：已清理 1 项，1 项被系统保护跳过（vanished.pkg）"}));
    QStringList left;
    for (const ScanItem& i : state.items())
        left << i.name;
    // Items that were cleaned, even in part, leave the list. Failed ones stay, still selected, so
    // the user can try again.
    QCOMPARE(left, (QStringList{"家目录", "不见了", "旧项目"}));
    QVERIFY(state.items()[0].isSelected);
    QVERIFY(!QFile::exists(logs));
    QVERIFY(QDir(TempHome::instance()->path()).exists());
    const QStringList names = script.eventNames();
    QCOMPARE(names.mid(names.size() - 2), (QStringList{"clean_start", "clean_done"}));
    QCOMPARE(script.lastEvent().props,
             (AppServices::Properties{{"freed", "100MB-1GB"}, {"failed", "2"}}));
}

void TestAppState::cleanUpWithNothingSelected() {
    Script script;
    script.scanResult = {item("旧项目", ScanCategory::coldArchive, 900 * MiB)};
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    // The selection is not empty, but its only item is for archiving, so there is nothing to
    // clean.
    state.setSelected([](const ScanItem&) { return true; }, true);
    const auto logCount = state.logLines().size();
    state.cleanSelected();
    // Checked without waiting: cleanSelected() must return without ever starting work.
    QVERIFY(!state.isWorking());
    QCOMPARE(state.logLines().size(), logCount);
    QVERIFY(!script.eventNames().contains("clean_start"));
}

void TestAppState::batchJudgementWithOneUnanswered() {
    Script script;
    script.scanResult = {item("a", ScanCategory::safeCache, 3),
                         item("b", ScanCategory::coldArchive, 2),
                         item("c", ScanCategory::largeFile, 1)};
    // Verdicts are handed out in the order of the items, so the gap falls on "b". The batch must
    // go on to "c" and still advance the progress for "b".
    script.verdicts = {AIVerdict{AIDecision::delete_, "旧缓存", "r", 0.9}, std::nullopt,
                       AIVerdict{AIDecision::migrate, "冷数据", "r", 0.5}};
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));

    QStringList messages;
    QList<double> progress;
    connect(&state, &AppState::workMessageChanged, this, [&] { messages << state.workMessage(); });
    connect(&state, &AppState::workProgressChanged, this,
            [&] { progress << state.workProgress(); });
    state.analyzeAll();
    QVERIFY(state.isWorking());
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));
    QCOMPARE(messages, (QStringList{"AI 判断中 1/3：a", "AI 判断中 2/3：b", "AI 判断中 3/3：c",
                                    "AI 判断完成"}));
    // 0 is the starting value, so the first change is to 1/3.
    QCOMPARE(progress, (QList<double>{1.0 / 3.0, 2.0 / 3.0, 1.0}));
    QCOMPARE(state.items()[0].aiNote, QStringLiteral("可以删：旧缓存"));
    QVERIFY(!state.items()[1].verdict);
    QCOMPARE(state.items()[2].aiNote, QStringLiteral("可以迁：冷数据"));
    QCOMPARE(logMessages(state).last(), QStringLiteral("AI 批量判断完成，共 3 项"));
    QCOMPARE(script.lastEvent().name, QStringLiteral("ai_analyze"));
    // Three were asked and two answered, hence "partial".
    QCOMPARE(script.lastEvent().props,
             (AppServices::Properties{{"batch", "3"}, {"answered", "2"}, {"result", "partial"}}));
}

void TestAppState::batchSkipsKeepAndJudgedItems() {
    Script script;
    script.scanResult = {item("keep", ScanCategory::keep, 3),
                         item("x", ScanCategory::safeCache, 2)};
    script.verdicts = {AIVerdict{AIDecision::keep, "t", "r", 1.0}};
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    state.analyzeAll();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));
    QCOMPARE(script.judged, QStringList{"x"});
    // A verdict to keep the item is still an answer: one asked, one answered, so the result is
    // "ok".
    QCOMPARE(script.lastEvent().props.value("result"), QStringLiteral("ok"));

    // Everything judged or kept: nothing at all happens.
    const auto events = script.eventNames().size();
    // "x" now has a verdict and the other item is of the keep category, so no candidate is left
    // and no event is sent.
    state.analyzeAll();
    QVERIFY(!state.isWorking());
    QCOMPARE(script.eventNames().size(), events);
}

void TestAppState::batchRefusedWhileWorking() {
    Script script;
    // The path is the home folder, which the real clean engine refuses. So "x" stays in the list
    // without a verdict, and a batch would have had something to ask about.
    script.scanResult = {item("x", ScanCategory::safeCache, 2, TempHome::instance()->path())};
    // Starts at 0, so the clean-up blocks until the test releases it. That guarantees analyzeAll()
    // is called while work is under way, however fast the machine is. It works only because
    // cleaning runs off the main thread; otherwise cleanSelected() would never return to reach the
    // release.
    std::binary_semaphore release(0);
    AppServices services = script.services();
    services.clean = [&](const QList<ScanItem>& items, const CleanEngine::Progress&) {
        release.acquire();
        return CleanEngine().clean(items, {});
    };
    AppState state(services);
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    state.setSelected([](const ScanItem&) { return true; }, true);
    state.cleanSelected();
    state.analyzeAll();
    release.release();
    QVERIFY(waitUntil([&] { return !state.isWorking(); }));
    QVERIFY(script.judged.isEmpty());
    QVERIFY(!script.eventNames().contains("ai_analyze"));
}

void TestAppState::aiUnavailableChangesNothing() {
    Script script;
    script.ai = false;
    script.scanResult = {item("x", ScanCategory::safeCache, 2)};
    AppState state(script.services());
    QVERIFY(!state.aiAvailable());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    const auto logCount = state.logLines().size();
    state.askAI(state.items()[0]);
    state.analyzeAll();
    // Gives a judgement started by mistake time to show itself before its absence is checked.
    QTest::qWait(50);
    QVERIFY(!state.isWorking());
    QCOMPARE(state.logLines().size(), logCount);
    QVERIFY(script.judged.isEmpty());
}

void TestAppState::singleJudgementOfRemovedItemStillLogs() {
    Script script;
    script.verdicts = {AIVerdict{AIDecision::migrate, "T", "r", 0.5}};
    AppState state(script.services());
    // No scan has run, so the state does not know this item. The verdict has no entry to be stored
    // in, yet it must still be logged.
    const ScanItem gone = item("旧项目", ScanCategory::coldArchive, 9);
    state.askAI(gone);
    QCOMPARE(logMessages(state).last(), QStringLiteral("AI 取证中：旧项目…"));
    // The first line is written by askAI() before it returns, the second when the verdict arrives.
    QVERIFY(waitUntil([&] { return state.logLines().size() == 2; }));
    QCOMPARE(logMessages(state).last(), QStringLiteral("AI 判断 旧项目 → 可以迁（置信度 50%）T"));
    QVERIFY(!state.isWorking());
}

void TestAppState::singleJudgementWithoutAnswer() {
    Script script;
    script.scanResult = {item("x", ScanCategory::coldArchive, 2)};
    AppState state(script.services());
    state.scan();
    QVERIFY(waitUntil([&] { return !state.isScanning(); }));
    const auto before = state.logLines().size();
    state.askAI(state.items()[0]);
    // The script has no verdicts, so the judgement comes back empty. Two lines are due: that the
    // question was asked and that no answer came.
    QVERIFY(waitUntil([&] { return state.logLines().size() == before + 2; }));
    QCOMPARE(logMessages(state).last(), QStringLiteral("AI 无响应（检查设置里的引擎路径与密钥）"));
    QVERIFY(!state.items()[0].verdict);
}

// Supplies main() for this test program. The moc file has to be included below because the
// Q_OBJECT class is defined in a source file, not in a header.
ORVANE_TEST_MAIN(TestAppState)
#include "tst_appstate.moc"
