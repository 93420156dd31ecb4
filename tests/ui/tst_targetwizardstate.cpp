/*
 * Checks the add-and-edit wizard for archive targets without a window or a real connection. Most
 * tests build scripted services, an AppState on top of them and a wizard that points at that
 * state; where a probe is needed, a ScriptedProbe supplies its results. They then act as the page
 * would: choose a kind, fill the fields, call advance() through steps 0 to 3, and read back the
 * draft, the titles, the probe results or the saved list. A probe reports asynchronously, so tests
 * wait with QTRY macros before they look at its outcome. The targets file and one user default
 * outlive a single test and are cleared before each.
 */
#include "TestMain.h"

#include "ScriptedAppServices.h"
#include "ScriptedProbe.h"
#include "WriteProtectedFolder.h"
#include "app/AppState.h"
#include "platform/AppPaths.h"
#include "platform/ByteFormat.h"
#include "platform/UserDefaults.h"
#include "ui/wizard/TargetWizardState.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Shortens the most common script entry: a check that passes. Tests that need a failure, a warning
// or a skip build their checks through ScriptedProbe directly.
ProbeCheck passed(const QString& title) {
    return ScriptedProbe::check(title, CheckStatus::pass);
}

// Sample of an existing target for the editing tests. Its port is 2222 and its kind nasSSH, both
// different from what a new wizard starts with (22 and macSSH), so a field that was not loaded
// from the target shows up as a mismatch. The id is left as ArchiveTarget constructs it; a test
// that needs a second, distinct entry has to assign its own.
ArchiveTarget storedTarget() {
    ArchiveTarget t;
    t.name = QStringLiteral("书房 NAS");
    t.kind = BackendKind::nasSSH;
    t.sshHost = QStringLiteral("admin@192.168.10.20");
    t.sshPort = 2222;
    t.remotePath = QStringLiteral("/volume1/Archive");
    t.note = QStringLiteral("楼上");
    return t;
}

// Moves a wizard to `step` the way the footer does, without starting a probe.
void goTo(TargetWizardState& wizard, int step) {
    // Step 1 is the ceiling whatever is asked for, because the next advance() would enter step 2,
    // where a probe starts. goTo(wizard, 2) therefore makes one advance() from step 0 and stops.
    while (wizard.step() < step && wizard.step() < 1)
        wizard.advance();
    // Compares with the capped value: for a request of 2 the expected step is min(2, 1) = 1. A
    // wizard already past the requested step fails here, as the loop never moves backwards.
    QCOMPARE(wizard.step(), std::min(step, 1));
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The column names and types given to addColumn must match the QFETCH lines of that
// slot.
class TestTargetWizardState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. Without it, a target list
    // saved by one test or a debug step stored by one row would carry over into the next, and the
    // checks on list sizes and starting steps would depend on the order of the run.
    void init() {
        QFile::remove(AppState::targetsFile());
        UserDefaults::remove(QStringLiteral("debugWizardStep"));
    }

    void defaultName_data();
    void defaultName();
    void port_data();
    void port();
    void canAdvanceOnTheParameterStep_data();
    void canAdvanceOnTheParameterStep();
    void nextTitlePerStep_data();
    void nextTitlePerStep();
    void kinds();
    void switchingToAMountedDiskDropsTheHost();
    void addingDrawsANewIdAndSaves();
    void editingKeepsTheId();
    void saveThatCannotBeStoredStillCloses();
    void checksArriveOneByOne();
    void comingBackDoesNotProbeAgain();
    void probeResult_data();
    void probeResult();
    void summaryLine();
    void debugWizardStep_data();
    void debugWizardStep();
    void closingDuringAProbe();
};

void TestTargetWizardState::defaultName_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    const BackendKind mac = BackendKind::macSSH, mounted = BackendKind::mountedVolume;
    QTest::newRow("address after the @") << mac << "kerro@192.168.10.50"
                                         << ""
                                         << "192.168.10.50";
    QTest::newRow("several @: the last piece") << mac << "a@b@nas.local"
                                               << ""
                                               << "nas.local";
    QTest::newRow("ending in @: the piece before") << mac << "kerro@"
                                                   << ""
                                                   << "kerro";
    QTest::newRow("no @: the whole host") << mac << "kerro-lan"
                                          << ""
                                          << "kerro-lan";
    // Nothing is trimmed: splitting " me@ box " leaves " box ", and both blanks belong to the
    // expected name.
    QTest::newRow("blanks are kept") << mac << " me@ box "
                                     << ""
                                     << " box ";
    QTest::newRow("only @: the host itself") << mac << "@@@"
                                             << ""
                                             << "@@@";
    QTest::newRow("empty host: the kind's title") << mac << ""
                                                  << ""
                                                  << "另一台 Mac";
    QTest::newRow("empty host, Windows") << BackendKind::windowsSSH << ""
                                         << ""
                                         << "Windows 电脑";
    // A host is filled in on purpose here and in the empty-path row, to show that it has no
    // influence on the name of a mounted volume.
    QTest::newRow("mounted: last folder") << mounted << "me@host"
                                          << "/Volumes/QXShare/Archive"
                                          << "Archive";
    QTest::newRow("mounted: trailing slash") << mounted << ""
                                             << "/Volumes/QXShare/Archive/"
                                             << "Archive";
    QTest::newRow("mounted: empty path") << mounted << "me@host"
                                         << ""
                                         << "网络盘";
    // "/" has no last folder to take, so the path itself becomes the name instead of an empty text
    // or the kind's title.
    QTest::newRow("mounted: the root alone") << mounted << ""
                                             << "/"
                                             << "/";
    QTest::newRow("mounted: relative name") << mounted << ""
                                            << "归档盘"
                                            << "归档盘";
}

void TestTargetWizardState::defaultName() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardState wizard(&state, std::nullopt);
    wizard.chooseKind(kind);
    wizard.setHost(host);
    wizard.setPath(path);
    QCOMPARE(wizard.defaultName(), expected);
    // An empty name saves the proposal; a typed one is kept as typed.
    QCOMPARE(wizard.draftTarget().name, expected);
    // The blanks around the typed name must survive. The proposal is checked again afterwards
    // because it depends on kind, host and path, not on what stands in the name field.
    wizard.setName(QStringLiteral(" 我的 "));
    QCOMPARE(wizard.draftTarget().name, QStringLiteral(" 我的 "));
    QCOMPARE(wizard.defaultName(), expected);
}

// Text that reads as a whole number is saved as that number, with a sign accepted: "+2200" gives
// 2200, and "0" and "-7" come through as they are. Text that does not parse, such as "22a", a
// leading space or fullwidth digits, is saved as 22.
void TestTargetWizardState::port_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("saved");
    QTest::newRow("default") << "22" << 22;
    QTest::newRow("another number") << "2222" << 2222;
    QTest::newRow("leading plus") << "+2200" << 2200;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative passes") << "-7" << -7;
    QTest::newRow("empty") << "" << 22;
    QTest::newRow("a letter") << "22a" << 22;
    QTest::newRow("a space") << " 22" << 22;
    QTest::newRow("sign alone") << "+" << 22;
    QTest::newRow("fullwidth digits") << "２２" << 22;
    QTest::newRow("beyond the port field") << "4294967318" << 22;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << 22;
}

void TestTargetWizardState::port() {
    QFETCH(QString, port);
    QFETCH(int, saved);
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardState wizard(&state, std::nullopt);
    // The field keeps the raw text while the draft holds the number. For "22a" the draft says 22
    // but port() still returns "22a", so the user's typing is not rewritten under the cursor.
    wizard.setPort(port);
    QCOMPARE(wizard.draftTarget().sshPort, saved);
    QCOMPARE(wizard.port(), port);
}

// Step 1 needs a path that is not blank, and for the SSH kinds a host that is not blank either.
// Tabs, ideographic spaces and no-break spaces count as blank just like ordinary ones.
void TestTargetWizardState::canAdvanceOnTheParameterStep_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("enabled");
    const BackendKind mac = BackendKind::macSSH, mounted = BackendKind::mountedVolume;
    QTest::newRow("host and path") << mac << "me@box"
                                   << "~/Archive" << true;
    QTest::newRow("nothing") << mac << ""
                             << "" << false;
    QTest::newRow("path only") << mac << ""
                               << "~/Archive" << false;
    QTest::newRow("host only") << mac << "me@box"
                               << "" << false;
    QTest::newRow("path of spaces") << mac << "me@box"
                                    << "   " << false;
    QTest::newRow("path of a tab and spaces") << mac << "me@box"
                                              << " \t " << false;
    QTest::newRow("path of wide spaces") << mac << "me@box"
                                         << "\u3000\u00a0" << false;
    QTest::newRow("host of spaces") << mac << " \t"
                                    << "~/Archive" << false;
    // Blanks matter only when nothing else is there: "  ~/A  " still enables the button.
    QTest::newRow("spaces around a name") << mac << " me@box "
                                          << "  ~/A  " << true;
    // A line break is outside the set of blanks, so "\n" alone counts as a filled path. Swapping
    // the test in the wizard for a general whitespace trim would turn this row to false.
    QTest::newRow("a line break is not a blank") << mac << "me@box"
                                                 << "\n"
                                                 << true;
    QTest::newRow("mounted needs no host") << mounted << ""
                                           << "/mnt/disk" << true;
    QTest::newRow("mounted, spaces only") << mounted << "me@box"
                                          << "  " << false;
    QTest::newRow("NAS") << BackendKind::nasSSH << "admin@nas"
                         << "/volume1/A" << true;
    QTest::newRow("Windows without host") << BackendKind::windowsSSH << ""
                                          << "D:\\A" << false;
}

void TestTargetWizardState::canAdvanceOnTheParameterStep() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(bool, enabled);
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardState wizard(&state, std::nullopt);
    wizard.chooseKind(kind);
    // The wizard has to stand on step 1 before canAdvance() is read, since the answer depends on
    // the current step and only here on the fields.
    goTo(wizard, 1);
    wizard.setHost(host);
    wizard.setPath(path);
    QCOMPARE(wizard.canAdvance(), enabled);
    // The fields are saved as typed, spaces and all.
    QCOMPARE(wizard.draftTarget().remotePath, path);
}

// Adding and editing differ in the title of the last step alone; the first three entries are the
// same in both rows.
void TestTargetWizardState::nextTitlePerStep_data() {
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("adding") << false << QStringList{"下一步", "去检测", "下一步", "保存并启用"};
    QTest::newRow("editing") << true << QStringList{"下一步", "去检测", "下一步", "保存修改"};
}

void TestTargetWizardState::nextTitlePerStep() {
    QFETCH(bool, editing);
    QFETCH(QStringList, titles);
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({passed("SSH 连接")}, 1'000'000'000);
    TargetWizardState wizard(&state, editing ? std::optional(storedTarget()) : std::nullopt,
                             probe.prober());
    // prepare() comes before the setters, in the order a page would use them: it sets up the
    // wizard first, and what is typed afterwards must stand.
    wizard.prepare();
    wizard.setHost(QStringLiteral("me@box"));
    wizard.setPath(QStringLiteral("~/A"));
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(wizard.step(), i);
        seen << wizard.nextTitle();
        // Step 2 opens only once the probe has finished, which happens later in the event loop.
        // The other steps are ready at once and need no waiting.
        if (i == 2)
            QTRY_VERIFY(wizard.canAdvance());
        QVERIFY(wizard.canAdvance());
        // The loop stops short of a fourth advance(), because on step 3 that call saves the target
        // and asks to close instead of moving on.
        if (i < 3)
            wizard.advance();
    }
    QCOMPARE(seen, titles);
}

void TestTargetWizardState::kinds() {
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardState wizard(&state, std::nullopt);
    QCOMPARE(wizard.kind(), BackendKind::macSSH);
    QCOMPARE(wizard.port(), QStringLiteral("22"));
    QSignalSpy kindSpy(&wizard, &TargetWizardState::kindChanged);
    for (BackendKind kind : BackendKinds::all()) {
        wizard.chooseKind(kind);
        QCOMPARE(wizard.kind(), kind);
        QCOMPARE(wizard.draftTarget().kind, kind);
    }
    // The wizard already holds macSSH when the loop begins, and choosing the current kind again
    // must not emit kindChanged. Four kinds with macSSH first thus give three signals. A new kind
    // in the list changes this number.
    QCOMPARE(kindSpy.count(), 3);

    // An emptied port comes back as 22 with a card; a typed one stays.
    wizard.setPort(QString());
    wizard.chooseKind(BackendKind::nasSSH);
    QCOMPARE(wizard.port(), QStringLiteral("22"));
    // 2200 is not the default, so its survival through the change of kind shows that only an empty
    // port is refilled.
    wizard.setPort(QStringLiteral("2200"));
    wizard.chooseKind(BackendKind::macSSH);
    QCOMPARE(wizard.port(), QStringLiteral("2200"));

    // Choosing a kind never moves the step; going back keeps every field.
    goTo(wizard, 1);
    wizard.setHost(QStringLiteral("me@box"));
    wizard.goBack();
    QCOMPARE(wizard.step(), 0);
    // A second goBack() on step 0 has nowhere to go and must leave the step at 0, not drop it to
    // -1.
    wizard.goBack();
    QCOMPARE(wizard.step(), 0);
    wizard.chooseKind(BackendKind::windowsSSH);
    QCOMPARE(wizard.step(), 0);
    QCOMPARE(wizard.host(), QStringLiteral("me@box"));
    QCOMPARE(wizard.port(), QStringLiteral("2200"));
}

void TestTargetWizardState::switchingToAMountedDiskDropsTheHost() {
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardState wizard(&state, std::nullopt);
    wizard.setHost(QStringLiteral("kerro@192.168.10.50"));
    wizard.setPath(QStringLiteral("/mnt/backup"));
    wizard.chooseKind(BackendKind::mountedVolume);
    goTo(wizard, 1);
    // The host is emptied to show that a mounted disk can go on without one, then filled again so
    // that the draft below has something to leave out.
    wizard.setHost(QString());
    QVERIFY(wizard.canAdvance());
    wizard.setHost(QStringLiteral("kerro@192.168.10.50"));
    const ArchiveTarget target = wizard.draftTarget();
    // The host is dropped in draftTarget(), not in the field, which is why it can return when the
    // kind changes back. The name follows the mounted rule: "/mnt/backup" proposes "backup".
    QCOMPARE(target.sshHost, QString());
    QCOMPARE(target.name, QStringLiteral("backup"));
    QCOMPARE(target.kind, BackendKind::mountedVolume);
    // Switching back shows the host again: nothing typed was lost.
    wizard.chooseKind(BackendKind::macSSH);
    QCOMPARE(wizard.draftTarget().sshHost, QStringLiteral("kerro@192.168.10.50"));
}

void TestTargetWizardState::addingDrawsANewIdAndSaves() {
    ScriptedAppServices script;
    AppState state(script.services());
    state.upsertTarget(storedTarget());
    ScriptedProbe probe({passed("SSH 连接")}, std::nullopt);
    TargetWizardState wizard(&state, std::nullopt, probe.prober());
    QSignalSpy dismissed(&wizard, &TargetWizardState::dismissRequested);
    wizard.prepare();
    QCOMPARE(wizard.step(), 0);
    // While adding, each call of draftTarget() draws a fresh id, so two drafts are never equal as
    // a whole. Compare single fields, or take the saved entry from the state, when you need a
    // stable id.
    QCOMPARE(wizard.draftTarget().id == wizard.draftTarget().id, false);

    wizard.advance();
    wizard.setHost(QStringLiteral("kerro@192.168.10.50"));
    // An unreadable port does not stop the wizard; the saved target ends up with 22.
    wizard.setPort(QStringLiteral("x"));
    wizard.setPath(QStringLiteral("~/Archive"));
    wizard.setNote(QStringLiteral("客厅"));
    wizard.advance();
    QTRY_VERIFY(wizard.probed());
    wizard.advance();
    QCOMPARE(wizard.step(), 3);
    // Reaching the last step must not save or close anything. The list still has only the entry
    // put in at the start, and the next advance() is the one that stores.
    QCOMPARE(dismissed.count(), 0);
    QCOMPARE(state.targets().size(), 1);
    wizard.advance();

    QCOMPARE(dismissed.count(), 1);
    QCOMPARE(state.targets().size(), 2);
    const ArchiveTarget saved = state.targets().last();
    QVERIFY(saved.id != storedTarget().id && !saved.id.isNull());
    QCOMPARE(saved.name, QStringLiteral("192.168.10.50"));
    QCOMPARE(saved.kind, BackendKind::macSSH);
    QCOMPARE(saved.sshHost, QStringLiteral("kerro@192.168.10.50"));
    QCOMPARE(saved.sshPort, 22);
    QCOMPARE(saved.remotePath, QStringLiteral("~/Archive"));
    QCOMPARE(saved.note, QStringLiteral("客厅"));
    // The save went through the state: active, in the file and in the log.
    QCOMPARE(state.activeTargetID(), saved.id);
    QCOMPARE(AppState::readTargetsFile()->last(), saved);
    QVERIFY(state.logLines().last().contains(QStringLiteral("已保存存储目标：192.168.10.50")));
}

// When the target file can't be written, the wizard still closes and the new target stays in the
// list in memory and becomes active. The log is where the failure shows.
void TestTargetWizardState::saveThatCannotBeStoredStillCloses() {
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({passed("SSH 连接")}, std::nullopt);
    TargetWizardState wizard(&state, std::nullopt, probe.prober());
    QSignalSpy dismissed(&wizard, &TargetWizardState::dismissRequested);
    wizard.prepare();
    wizard.advance();
    wizard.setHost(QStringLiteral("kerro@192.168.10.50"));
    wizard.advance();
    QTRY_VERIFY(wizard.probed());
    wizard.advance();

    // The folder is locked only now, after the probe and just before the saving advance(), so that
    // nothing in the setup runs into it. The object has to live until the save is done.
    WriteProtectedFolder refusing(AppPaths::appFolder());
    // Where the folder cannot be made to refuse writes, the save would succeed and the checks
    // below would prove nothing, so the test is skipped with the reason.
    if (!refusing.ready())
        QSKIP(qPrintable(refusing.reason()));
    wizard.advance();
    QCOMPARE(dismissed.count(), 1);
    QCOMPARE(state.targets().size(), 1);
    QCOMPARE(state.activeTargetID(), state.targets().constFirst().id);
    QVERIFY2(state.logLines().last().contains(QStringLiteral("存储目标列表未能保存：")),
             qPrintable(state.logLines().last()));
    // Searches the whole log, not just its last line: a success message written before the failure
    // was noticed would also be wrong.
    QVERIFY(!state.logLines().join('\n').contains(QStringLiteral("已保存存储目标")));
}

void TestTargetWizardState::editingKeepsTheId() {
    ScriptedAppServices script;
    AppState state(script.services());
    const ArchiveTarget stored = storedTarget();
    state.upsertTarget(stored);
    // A second entry with the same contents but its own id. Only the id can tell the two apart, so
    // an edit that matched by name or host could hit the wrong one.
    ArchiveTarget other = storedTarget();
    other.id = QUuid::createUuid();
    state.upsertTarget(other);

    ScriptedProbe probe({passed("SSH 连接")}, std::nullopt);
    TargetWizardState wizard(&state, stored, probe.prober());
    wizard.prepare();
    QCOMPARE(wizard.step(), 0);
    QCOMPARE(wizard.kind(), BackendKind::nasSSH);
    QCOMPARE(wizard.name(), stored.name);
    QCOMPARE(wizard.host(), stored.sshHost);
    QCOMPARE(wizard.port(), QStringLiteral("2222"));
    QCOMPARE(wizard.path(), stored.remotePath);
    QCOMPARE(wizard.note(), stored.note);
    // Unlike adding, editing gives a draft that equals the stored target completely, id included,
    // as long as no field has been changed.
    QCOMPARE(wizard.draftTarget(), stored);

    wizard.advance();
    wizard.setPath(QStringLiteral("/volume2/Archive"));
    wizard.advance();
    QTRY_VERIFY(wizard.probed());
    wizard.advance();
    QCOMPARE(wizard.nextTitle(), QStringLiteral("保存修改"));
    wizard.advance();

    // Still two entries, with the edited one in its old first place: the save replaced it and did
    // not append. It is also the active one, although the other target was added after it.
    QCOMPARE(state.targets().size(), 2);
    QCOMPARE(state.targets().first().id, stored.id);
    QCOMPARE(state.targets().first().remotePath, QStringLiteral("/volume2/Archive"));
    QCOMPARE(state.activeTargetID(), stored.id);
}

void TestTargetWizardState::checksArriveOneByOne() {
    ScriptedAppServices script;
    AppState state(script.services());
    // The last argument holds the probe back, so that each release() lets one step through and the
    // states in between can be observed. Three checks and the end make four releases.
    ScriptedProbe probe({passed("SSH 连接"), ScriptedProbe::check("远端 rsync", CheckStatus::fail),
                         passed("可用空间")},
                        7'500'000'000, true);
    TargetWizardState wizard(&state, std::nullopt, probe.prober());
    QSignalSpy probeSpy(&wizard, &TargetWizardState::probeChanged);
    wizard.advance();
    wizard.setHost(QStringLiteral("me@box"));
    wizard.setPath(QStringLiteral("~/A"));
    QVERIFY(wizard.canAdvance());
    wizard.advance();

    // All of this must hold right after advance() returns, before any result is in: the page has
    // to show a running probe and a closed button from the start.
    QCOMPARE(wizard.step(), 2);
    QVERIFY(wizard.probing());
    QVERIFY(!wizard.probed());
    QVERIFY(wizard.checks().isEmpty());
    QVERIFY(!wizard.canAdvance());
    for (int arrived = 1; arrived <= 3; ++arrived) {
        probe.release();
        QTRY_COMPARE(wizard.checks().size(), arrived);
        // Even with all three checks present the probe still counts as running. The end is a step
        // of its own, and it is what brings the free space and opens the way on.
        QVERIFY(wizard.probing());
        QVERIFY(!wizard.probed());
        QVERIFY(!wizard.canAdvance());
        QVERIFY(!wizard.freeText());
    }
    QCOMPARE(wizard.checks().at(1).title, QStringLiteral("远端 rsync"));
    probe.release();
    QTRY_VERIFY(wizard.probed());
    QVERIFY(!wizard.probing());
    QCOMPARE(wizard.checks().size(), 3);
    // A failed check does not block the way on.
    QVERIFY(wizard.canAdvance());
    QCOMPARE(wizard.freeText(), std::optional(ByteFormat::fileStyle(7'500'000'000)));
    QCOMPARE(wizard.failureCount(), 1);
    QVERIFY(!wizard.allPassed());
    // The probe got the target the fields described when it started.
    QCOMPARE(probe.targets().size(), 1);
    QCOMPARE(probe.targets().first().sshHost, QStringLiteral("me@box"));
    // Start, three checks, the end.
    QCOMPARE(probeSpy.count(), 5);
}

void TestTargetWizardState::comingBackDoesNotProbeAgain() {
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({passed("SSH 连接"), passed("目标目录")}, 1'000'000);
    TargetWizardState wizard(&state, std::nullopt, probe.prober());
    wizard.advance();
    wizard.setHost(QStringLiteral("me@box"));
    wizard.setPath(QStringLiteral("~/A"));
    wizard.advance();
    QTRY_VERIFY(wizard.probed());
    // Kept for comparison by value and by id, since a second run with the same script yields
    // checks with the same titles.
    const QList<ProbeCheck> first = wizard.checks();

    wizard.goBack();
    QCOMPARE(wizard.step(), 1);
    wizard.setHost(QStringLiteral("me@other"));
    // Editing fields keeps the last result.
    QVERIFY(wizard.probed());
    QCOMPARE(wizard.checks(), first);
    wizard.advance();
    QCOMPARE(wizard.step(), 2);
    QVERIFY(!wizard.probing());
    QCOMPARE(wizard.checks(), first);
    // One recorded target means one probe so far: re-entering step 2 with a result at hand shows
    // that result, although the host has changed in the meantime.
    QCOMPARE(probe.targets().size(), 1);

    // The page's restart button probes again, with the fields as they are now.
    wizard.runProbe();
    // runProbe() clears the old outcome before it returns. If it did so only when new results came
    // in, the page would show old checks under a running probe.
    QVERIFY(wizard.probing());
    QVERIFY(!wizard.probed());
    QVERIFY(wizard.checks().isEmpty());
    QVERIFY(!wizard.freeText());
    QTRY_VERIFY(wizard.probed());
    QCOMPARE(probe.targets().size(), 2);
    QCOMPARE(probe.targets().last().sshHost, QStringLiteral("me@other"));
    QCOMPARE(wizard.checks().size(), 2);
    // Checks of a new run carry new ids, which proves that the list was filled again and not
    // restored from the first run.
    QVERIFY(wizard.checks().first().id != first.first().id);
}

void TestTargetWizardState::probeResult_data() {
    QTest::addColumn<QList<CheckStatus>>("statuses");
    QTest::addColumn<bool>("allPassed");
    QTest::addColumn<int>("failures");
    using S = CheckStatus;
    // An empty list has no failure, yet it does not count as passed. A plain test for "no failed
    // check" would give true here, so allPassed() needs the list to be non-empty as well.
    QTest::newRow("no checks") << QList<S>{} << false << 0;
    QTest::newRow("all pass") << QList<S>{S::pass, S::pass} << true << 0;
    QTest::newRow("a warning passes") << QList<S>{S::pass, S::warn} << true << 0;
    // Only fail counts against the result; warn and skip are let through, even when no check has
    // the status pass.
    QTest::newRow("a skip passes") << QList<S>{S::skip, S::warn} << true << 0;
    QTest::newRow("one of four failed")
        << QList<S>{S::pass, S::fail, S::warn, S::pass} << false << 1;
    QTest::newRow("two failed") << QList<S>{S::fail, S::fail} << false << 2;
}

void TestTargetWizardState::probeResult() {
    QFETCH(QList<CheckStatus>, statuses);
    QFETCH(bool, allPassed);
    QFETCH(int, failures);
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe(ScriptedProbe::checks(statuses), std::nullopt);
    TargetWizardState wizard(&state, std::nullopt, probe.prober());
    // Called directly on step 0 with empty fields: the probe needs neither the right step nor a
    // complete form, which lets this test look at the results alone.
    wizard.runProbe();
    QTRY_VERIFY(wizard.probed());
    QCOMPARE(wizard.checks().size(), statuses.size());
    QCOMPARE(wizard.allPassed(), allPassed);
    QCOMPARE(wizard.failureCount(), failures);
}

void TestTargetWizardState::summaryLine() {
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe withSpace({passed("可用空间")}, 12'000'000'000);
    TargetWizardState wizard(&state, std::nullopt, withSpace.prober());
    // Before a probe the free space is unknown and its part is left out together with the
    // separator, so the line starts with the kind.
    QCOMPARE(wizard.summaryLine(), QStringLiteral("另一台 Mac · rsync over SSH"));
    wizard.runProbe();
    QTRY_VERIFY(wizard.probed());
    QCOMPARE(wizard.summaryLine(), QStringLiteral("目标剩余 ") +
                                       ByteFormat::fileStyle(12'000'000'000) +
                                       QStringLiteral(" · 另一台 Mac · rsync over SSH"));
    wizard.chooseKind(BackendKind::windowsSSH);
    // The expected ending begins with the separator, which shows that the free-space part is still
    // in front after the kind has changed without a new probe.
    QVERIFY(wizard.summaryLine().endsWith(
        QStringLiteral(" · Windows 电脑 · SSH 管道（rsync 优先，回退 tar）")));
    wizard.chooseKind(BackendKind::mountedVolume);
    QVERIFY(wizard.summaryLine().endsWith(
        QStringLiteral(" · 已挂载的盘 · 本地复制（由系统负责网络）")));

    ScriptedProbe noSpace({passed("SSH 连接")}, std::nullopt);
    TargetWizardState second(&state, std::nullopt, noSpace.prober());
    second.chooseKind(BackendKind::nasSSH);
    second.runProbe();
    QTRY_VERIFY(second.probed());
    // A finished probe may still report no free space. The line must then look as it does before a
    // probe, without a dangling label or separator.
    QVERIFY(!second.freeText());
    QCOMPARE(second.summaryLine(), QStringLiteral("NAS 网络存储 · rsync over SSH"));
}

// prepare() reads the stored value only when adding. Zero, negative numbers and text that is no
// number leave the wizard on step 0 with empty fields. From 1 up the sample values are filled in,
// from 2 up a probe is started too, and anything above 3 is cut to the last step, so 5 opens step
// 3.
void TestTargetWizardState::debugWizardStep_data() {
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("probing");
    QTest::addColumn<bool>("sample");
    QTest::newRow("absent") << QVariant() << false << 0 << false << false;
    QTest::newRow("zero") << QVariant(0) << false << 0 << false << false;
    QTest::newRow("negative") << QVariant(-3) << false << 0 << false << false;
    QTest::newRow("not a number") << QVariant(QStringLiteral("two")) << false << 0 << false
                                  << false;
    QTest::newRow("1: parameters, no probe") << QVariant(1) << false << 1 << false << true;
    QTest::newRow("2: probe running") << QVariant(2) << false << 2 << true << true;
    QTest::newRow("stored as text") << QVariant(QStringLiteral("2")) << false << 2 << true << true;
    QTest::newRow("5: the last step, probe running") << QVariant(5) << false << 3 << true << true;
    QTest::newRow("ignored when editing") << QVariant(2) << true << 0 << false << false;
}

void TestTargetWizardState::debugWizardStep() {
    QFETCH(QVariant, stored);
    QFETCH(bool, editing);
    QFETCH(int, step);
    QFETCH(bool, probing);
    QFETCH(bool, sample);
    // An invalid QVariant stands for a missing key, so nothing is written for that row. The value
    // has to be in place before prepare() is called.
    if (stored.isValid())
        UserDefaults::setValue(QStringLiteral("debugWizardStep"), stored);
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({passed("SSH 连接")}, std::nullopt, true);
    TargetWizardState wizard(&state, editing ? std::optional(storedTarget()) : std::nullopt,
                             probe.prober());
    wizard.prepare();
    QCOMPARE(wizard.step(), step);
    QCOMPARE(wizard.probing(), probing);
    if (sample) {
        QCOMPARE(wizard.kind(), BackendKind::macSSH);
        QCOMPARE(wizard.host(), QStringLiteral("kerro-lan"));
        QCOMPARE(wizard.port(), QStringLiteral("22"));
        QCOMPARE(wizard.path(), QStringLiteral("~/Archive-Ferro"));
        QCOMPARE(wizard.name(), QStringLiteral("kerro-mac"));
        QCOMPARE(wizard.note(), QString());
    } else if (!editing) {
        QCOMPARE(wizard.host(), QString());
        QCOMPARE(wizard.name(), QString());
    } else {
        QCOMPARE(wizard.host(), storedTarget().sshHost);
    }
    // One release for the single check and one for the end. The probe was held until here so that
    // the rows with a running probe could be checked before it finished.
    probe.release(2);
    if (probing) {
        QTRY_VERIFY(wizard.probed());
        QCOMPARE(probe.targets().first().sshHost, QStringLiteral("kerro-lan"));
    }
}

void TestTargetWizardState::closingDuringAProbe() {
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({passed("SSH 连接"), passed("目标目录")}, 1'000, true);
    // The wizard is on the heap so that it can be destroyed in the middle of a run, while the
    // state and the probe it was given live on to the end of the test.
    auto wizard = std::make_unique<TargetWizardState>(&state, std::nullopt, probe.prober());
    wizard->runProbe();
    probe.release();
    QTRY_COMPARE(wizard->checks().size(), 1);
    wizard.reset();
    // The probe goes on to its end; what it hands over afterwards finds no wizard.
    probe.release(2);
    QTRY_COMPARE(probe.targets().size(), 1);
    // Leaves time in the event loop for late results to arrive. Anything still aimed at the
    // destroyed wizard would surface here, before the state goes out of scope.
    QTest::qWait(100);
    QCOMPARE(state.targets().size(), 0);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated
// .moc file has to be included after it; without that include the meta-object code is missing and
// linking fails.
ORVANE_TEST_MAIN(TestTargetWizardState)
#include "tst_targetwizardstate.moc"
