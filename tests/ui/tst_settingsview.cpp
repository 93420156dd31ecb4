/*
 * Runs the settings screen against an AppState that reads a real targets file, with scripted parts
 * in place of the probe, the wizard and the desktop services. makeView() writes the file, builds
 * the state from it and then the view on top of the state; the tests click controls found by
 * object name and compare widgets, log lines and the file. Probes answer asynchronously, and a
 * gated ScriptedProbe holds them until the test releases their steps. Some tests use the real
 * probe, the real wizard or a whole MainWindow instead. The file and the objects are cleared
 * between tests.
 */
#include <QApplication>

#include "ArchiveFixtures.h"
#include "KeptCopyFiles.h"
#include "ScopedEnv.h"
#include "ScriptedAppServices.h"
#include "ScriptedProbe.h"
#include "TestMain.h"
#include "TmpfsMount.h"
#include "WidgetTesting.h"

#include "ai/AIBridge.h"
#include "app/AppState.h"
#include "platform/ByteFormat.h"
#include "platform/KeptCopies.h"
#include "ui/common/BusyButton.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Spinner.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Sidebar.h"
#include "ui/settings/AIEngineCard.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/TargetsCard.h"
#include "ui/wizard/TargetWizardView.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

using WidgetTesting::child;

// Lets a list of checks travel through a data column. The macro has to stand outside any namespace
// and before the first use of the type there.
Q_DECLARE_METATYPE(QList<ProbeCheck>)

namespace {

ProbeCheck check(const QString& title, CheckStatus status, const QString& detail) {
    return ScriptedProbe::check(title, status, detail);
}

// Each call makes a target with its own id. The tests tell targets apart by that id, for notes,
// running probes and the active choice, and not by name.
ArchiveTarget target(const QString& name, BackendKind kind = BackendKind::macSSH,
                     const QString& path = QStringLiteral("/Volumes/Archive")) {
    ArchiveTarget result = ArchiveFixtures::targetOf(kind, QStringLiteral("me@mini.local"), path);
    result.name = name;
    return result;
}

// Takes the place of the wizard and records what it was asked for without opening a sheet. An
// entry without a value means a new target, one with a value means an edit of that target.
struct WizardCalls {
    QList<std::optional<ArchiveTarget>> presented;

    SettingsServices::WizardPresenter presenter() {
        // Captures this, so the object must stay where it is while a view may call the presenter.
        // m_wizard is a member, and init() assigns to it in place.
        return [this](QWidget*, AppState*, const std::optional<ArchiveTarget>& existing) {
            presented.append(existing);
        };
    }
};

// A file that cannot be read gives the same empty list as one without targets. Where the
// difference matters, a test asks readTargetsFile().has_value() itself.
QStringList readTargetNames() {
    QStringList names;
    for (const ArchiveTarget& t : AppState::readTargetsFile().value_or(QList<ArchiveTarget>{}))
        names << t.name;
    return names;
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    void init() {
        WidgetTesting::failOnUnknownSymbols();
        QFile::remove(AppState::targetsFile());
        KeptCopyFiles::removeAll(AppState::targetsFile());
        // shared() serves the whole process, so entries left by an earlier test are taken out here
        // and dropped.
        KeptCopies::shared().take();
        m_wizard = WizardCalls();
    }
    // The view holds a plain pointer to the state, so it has to go first. QTest also calls this
    // slot after a test that failed or was skipped.
    void cleanup() {
        m_view.reset();
        m_state.reset();
    }

    void noTargets();
    void rowsShowKindAndEndpoint_data();
    void rowsShowKindAndEndpoint();
    void longEndpointIsCutInTheMiddle();
    void longNamesKeepEveryControlInTheSmallestWindow();
    void tappingARowMakesItActive();
    void probeNote_data();
    void probeNote();
    void probeRunsOncePerTargetAndClearsTheOldNote();
    void realProbeOfAnUnmountedFolder();
    void realProbeOfAMountedDisk();
    void probeLogLineOutlivesTheScreen();
    void rowsOutliveTestsAndAreMadeAgainOnlyForANewList();
    void removingRewritesTheTargetsFile();
    void rewriteKeepsAnUnreadableFileOnce_data();
    void rewriteKeepsAnUnreadableFileOnce();
    void wizardIsPresentedForAddEditAndTheSwitch();
    void realWizardSheet();
    void scrollBottomSwitch_data();
    void scrollBottomSwitch();
    void safetyCard();
    void aClickedButtonThatTurnsOffKeepsTheScroll();

private:
    void makeView(const QList<ArchiveTarget>& targets,
                  SettingsServices::Prober prober = SettingsServices::Prober());
    TargetsCard* card() const { return m_view->targetsCard(); }
    // Settles first, because rows may be refreshed or rebuilt after a change in the state. An
    // index past the end gives null, which tests use to show that a row is gone. A row pointer
    // kept from before may die when the list of targets changes.
    TargetRow* row(int index) const {
        WidgetTesting::settle();
        return card()->rows().value(index);
    }

    ScriptedAppServices m_script;
    WizardCalls m_wizard;
    // Declared before m_view, so that the view is destroyed before the state it points to when the
    // test object itself goes.
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SettingsView> m_view;
};

// The order counts: the state reads the targets when it is built, so the file is written before
// that, and the view needs the finished state. An empty prober is replaced by a scripted one
// without checks.
void TestSettingsView::makeView(const QList<ArchiveTarget>& targets,
                                SettingsServices::Prober prober) {
    QVERIFY(AppState::writeTargetsFile(targets));
    m_state = std::make_unique<AppState>(m_script.services());
    // Begins with the defaults and replaces what would reach outside the test: the probe, the
    // wizard, the opening of links and the save dialog. A service added later keeps its real
    // behaviour here until it is replaced too.
    SettingsServices services = SettingsServices::defaults();
    // A probe that is never asked for unless a test gives one.
    services.probe = prober ? prober : ScriptedProbe({}, std::nullopt).prober();
    services.presentWizard = m_wizard.presenter();
    services.desktop.openUrl = [](const QUrl&) { return true; };
    services.desktop.chooseSaveFile = [](QWidget*, const QString&, const QString&) {
        return QString();
    };
    m_view = std::make_unique<SettingsView>(m_state.get(), services);
    // The content has to be taller than this for the scroll tests, which check that the bar has a
    // range.
    m_view->resize(720, 640);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestSettingsView::noTargets() {
    makeView({});
    QVERIFY(card()->emptyRow()->isVisible());
    QVERIFY(card()->rows().isEmpty());
    QVERIFY(child<QPushButton>(*m_view, "addTargetButton")->isVisible());

    // A target saved (as the wizard does) replaces the empty row with its row.
    m_state->upsertTarget(target("书房 Mac mini"));
    // row() settles before it looks, so the card has had time to take in the saved target.
    QVERIFY(row(0));
    QVERIFY(!card()->emptyRow()->isVisible());
}

void TestSettingsView::rowsShowKindAndEndpoint_data() {
    // The kind travels as an int and is cast back in the test, so BackendKind needs no meta-type
    // declaration.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("macSSH") << int(BackendKind::macSSH) << "另一台 Mac"
                            << "laptopcomputer"
                            << "me@mini.local : /Volumes/Archive";
    QTest::newRow("windowsSSH") << int(BackendKind::windowsSSH) << "Windows 电脑"
                                << "pc"
                                << "me@mini.local : /Volumes/Archive";
    QTest::newRow("nasSSH") << int(BackendKind::nasSSH) << "NAS 网络存储"
                            << "externaldrive.connected.to.line.below"
                            << "me@mini.local : /Volumes/Archive";
    // A mounted volume shows its path alone, without the host and the colon of the SSH kinds.
    QTest::newRow("mountedVolume") << int(BackendKind::mountedVolume) << "已挂载的盘"
                                   << "sdcard"
                                   << "/Volumes/Archive";
}

void TestSettingsView::rowsShowKindAndEndpoint() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(QString, endpoint);
    makeView({target("第一", BackendKind(kind)), target("第二")});
    QCOMPARE(card()->rows().size(), 2);
    TargetRow* first = row(0);
    QCOMPARE(child<ElidedLabel>(*first, "targetName")->text(), "第一");
    QCOMPARE(child<CapsuleLabel>(*first, "kindTitle")->text(), title);
    QCOMPARE(child<SymbolView>(*first, "kindSymbol")->symbol(), symbol);
    QCOMPARE(child<ElidedLabel>(*first, "endpointText")->text(), endpoint);
    // The first target of the file is the active one.
    QVERIFY(first->isActive());
    QCOMPARE(child<CapsuleLabel>(*first, "activeBadge")->text(), "当前");
    QVERIFY(!row(1)->isActive());
    QVERIFY(child<CapsuleLabel>(*row(1), "activeBadge")->isHidden());
    QVERIFY(!child<ElidedLabel>(*first, "noteText")->isVisible());
}

void TestSettingsView::longEndpointIsCutInTheMiddle() {
    // 17 + 30 * 7 + 2 = 229 characters, far more than one line of the row can hold.
    const QString path = "/Volumes/Archive/" + QString("很长的目录名/").repeated(30) + "末尾";
    makeView({target("长路径", BackendKind::mountedVolume, path)});
    auto* endpoint = child<ElidedLabel>(*row(0), "endpointText");
    const QStringList lines = endpoint->displayedLines();
    QCOMPARE(lines.size(), 1);
    // Both ends have to survive the cut: the start tells the volume and the end the folder. The
    // character 0x2026 is the ellipsis between them.
    QVERIFY(lines[0].startsWith("/Volumes/"));
    QVERIFY(lines[0].endsWith("末尾"));
    QVERIFY(lines[0].contains(QChar(0x2026)));
}

void TestSettingsView::longNamesKeepEveryControlInTheSmallestWindow() {
    // The wizard puts no limit on a name; one has no blank to wrap at.
    const QString longName =
        "书房那台一直开着的 Mac mini：二〇一九年以来全家人的全部照片、视频与剪辑素材的归档目录";
    const QString unbroken = "Family-Photos-And-Videos-Archive-2019-2024-On-The-Old-Synology-NAS-"
                             "Up-In-The-Attic-Behind-The-Boxes";
    const QString missing =
        "/mnt/" + QString("一个很长很长的网络共享目录名称/").repeated(6) + "归档";
    // Guards the premise of the test: with a shorter name, every control would fit anyway.
    QVERIFY(longName.size() >= 43);
    QVERIFY(AppState::writeTargetsFile({target(longName), target(unbroken, BackendKind::nasSSH),
                                        target("移动硬盘", BackendKind::mountedVolume, missing)}));
    MainWindow window(MainWindow::Form::main, m_script.services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Holds only if the long texts don't raise the minimum width of the content, which would make
    // the window open larger.
    QCOMPARE(window.size(), MainWindow::kMinimumSize);
    // Selecting the entry changes the screen of the content view, so screen() is asked only after
    // it.
    window.contentView()->sidebar()->setSelection(NavItem::settings);
    auto* view = qobject_cast<SettingsView*>(window.contentView()->screen());
    QVERIFY(view);
    TargetsCard* targets = view->targetsCard();
    WidgetTesting::settle();
    // A real test of the missing mount folder leaves a long red note.
    child<BusyButton>(*targets->rows().value(2), "testButton")->click();
    // This window doesn't get the scripted services of makeView(), so the real probe runs here and
    // is given up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!targets->isProbing(targets->rows().value(2)->target().id), 30000);
    WidgetTesting::settle();

    // Read after the probe has ended and the card has settled. The list of targets doesn't change
    // from here on, so the pointers stay valid.
    const QList<TargetRow*> rows = targets->rows();
    QCOMPARE(rows.size(), 3);
    QWidget* viewport = view->scrollArea()->viewport();
    QWidget* aiSwitch = child<QWidget>(*view->aiCard(), "aiSwitch");
    QWidget* eye = child<QWidget>(*view->aiCard(), "revealKeyButton");
    QVERIFY(aiSwitch->isVisible() && eye->isVisible());
    for (TargetRow* row : rows) {
        for (const char* name : {"testButton", "editButton", "removeButton"})
            QVERIFY(child<QWidget>(*row, name)->isVisible());
    }
    // The viewport shows what sideways scrolling would hide, the window what lies beyond its own
    // edge. The cast is needed because a braced list takes its element type from entries of one
    // type.
    for (const QWidget* area : {viewport, static_cast<QWidget*>(&window)}) {
        const QStringList outside = WidgetTesting::controlsOutside(*area);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
    }

    // These names are cut at the end, unlike an endpoint, and the tooltip keeps the full name.
    for (TargetRow* row : rows.first(2)) {
        auto* name = child<ElidedLabel>(*row, "targetName");
        QCOMPARE(name->toolTip(), row->target().name);
        QVERIFY2(name->displayedText().endsWith(QChar(0x2026)), qPrintable(name->displayedText()));
    }
    auto* note = child<ElidedLabel>(*rows[2], "noteText");
    // text() holds the whole note and displayedText() only what fits, so the path must be complete
    // in the first and the ellipsis appears in the second.
    QVERIFY(note->text().contains(missing));
    QCOMPARE(note->toolTip(), note->text());
    WidgetTesting::screenshot(&window, "settings-long-names");
    QVERIFY(note->displayedText().contains(QChar(0x2026)));
}

// The choice lives in the state: a tap sets activeTargetID there, and both rows then follow it,
// one gaining the badge and the other losing it.
void TestSettingsView::tappingARowMakesItActive() {
    const QList<ArchiveTarget> targets{target("第一"), target("第二")};
    makeView(targets);
    TargetRow* second = row(1);
    // On the name: the whole row takes the tap.
    auto* name = child<ElidedLabel>(*second, "targetName");
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    QCOMPARE(m_state->activeTargetID(), targets[1].id);
    QVERIFY(row(1)->isActive());
    QVERIFY(!row(0)->isActive());
    QVERIFY(child<CapsuleLabel>(*row(1), "activeBadge")->isVisible());
    QVERIFY(child<CapsuleLabel>(*row(0), "activeBadge")->isHidden());
    // On the empty part of the row.
    QTest::mouseClick(row(0), Qt::LeftButton, {}, QPoint(row(0)->width() / 2, 3));
    QCOMPARE(m_state->activeTargetID(), targets[0].id);
    // The choice is not stored.
    QCOMPARE(readTargetNames(), (QStringList{"第一", "第二"}));
}

// The first failed check decides the note; a warning or a skipped check doesn't count as a
// failure. Without a failure the free space is added if it was read. With one it is left out even
// when known, as with the 42 bytes of the last row.
void TestSettingsView::probeNote_data() {
    QTest::addColumn<QList<ProbeCheck>>("checks");
    QTest::addColumn<qint64>("freeBytes"); // -1: none
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("note");

    QTest::newRow("pass and warn, free space")
        << QList<ProbeCheck>{check("SSH 连接", CheckStatus::pass, "免密登录成功"),
                             check("可靠性", CheckStatus::warn, "网络盘会掉线")}
        << 1'500'000'000LL << true << "连接正常，剩余 " + ByteFormat::fileStyle(1'500'000'000);
    QTest::newRow("no free space read")
        << QList<ProbeCheck>{check("SSH 连接", CheckStatus::pass, "ok"),
                             check("剩余空间", CheckStatus::skip, "读不到")}
        << -1LL << true << "连接正常";
    QTest::newRow("two failures: the first one")
        << QList<ProbeCheck>{check("SSH 连接", CheckStatus::pass, "ok"),
                             check("目标目录", CheckStatus::fail, "/srv/a 不可写"),
                             check("rsync", CheckStatus::fail, "没装")}
        << 42LL << false << "目标目录：/srv/a 不可写";
}

void TestSettingsView::probeNote() {
    QFETCH(QList<ProbeCheck>, checks);
    QFETCH(qint64, freeBytes);
    QFETCH(bool, ok);
    QFETCH(QString, note);
    // -1 becomes "no reading", while 0 would count as a real reading of an empty amount.
    const ScriptedProbe probe(checks,
                              freeBytes >= 0 ? std::optional<qint64>(freeBytes) : std::nullopt);
    makeView({target("书房 Mac mini")}, probe.prober());
    child<BusyButton>(*row(0), "testButton")->click();
    const QUuid id = m_state->targets().constFirst().id;
    // The click marks the target as being tested before it returns, so this wait cannot end before
    // the probe has begun.
    QTRY_VERIFY(!card()->isProbing(id));
    QCOMPARE(card()->note(id), (TargetRow::Note{ok, note}));

    auto* text = child<ElidedLabel>(*row(0), "noteText");
    QCOMPARE(text->text(), note);
    QCOMPARE(text->palette().color(QPalette::WindowText), ok ? Theme::green() : Theme::red());
    QCOMPARE(child<SymbolView>(*row(0), "noteSymbol")->symbol(),
             ok ? "checkmark.circle.fill" : "xmark.octagon.fill");
    // One line is logged at the start and one with the result; a failed result has "检测失败：" in
    // front of the note. endsWith() leaves the beginning of the line up to the bracket open.
    const QStringList log = m_state->logLines();
    QCOMPARE(log.size(), 2);
    QVERIFY(log[0].endsWith("] 正在检测 书房 Mac mini…"));
    QVERIFY2(log[1].endsWith("] 书房 Mac mini " + QString(ok ? "" : "检测失败：") + note),
             qPrintable(log[1]));
    // A test writes neither the targets nor the file.
    QCOMPARE(readTargetNames(), QStringList{"书房 Mac mini"});
}

void TestSettingsView::probeRunsOncePerTargetAndClearsTheOldNote() {
    // Gated: each of its two steps (the check, then the answer) waits for the test.
    ScriptedProbe probe({check("SSH 连接", CheckStatus::pass, "ok")}, std::nullopt, true);
    const QList<ArchiveTarget> targets{target("第一"), target("第二")};
    makeView(targets, probe.prober());
    child<BusyButton>(*row(0), "testButton")->click();
    // Both steps of a single probe are let through, so it can finish and leave the note that the
    // next probe has to clear.
    probe.release(2);
    QTRY_VERIFY(card()->note(targets[0].id).has_value());

    // Called directly, because the button is disabled during a test and couldn't be used to ask a
    // second time.
    card()->probeAsync(targets[0]);
    // The old note goes when the new probe starts, not when it ends.
    QVERIFY(!card()->note(targets[0].id));
    auto* button = child<BusyButton>(*row(0), "testButton");
    QVERIFY(!child<ElidedLabel>(*row(0), "noteText")->isVisible());
    QCOMPARE(button->labelText(), "检测中");
    QVERIFY(button->spinner()->isVisible());
    QVERIFY(!button->isEnabled());
    // The first target is still being tested, so this call has to be ignored: no probe and no log
    // line.
    card()->probeAsync(targets[0]);
    // Another target is tested at the same time.
    child<BusyButton>(*row(1), "testButton")->click();
    QVERIFY(card()->isProbing(targets[0].id) && card()->isProbing(targets[1].id));
    // Two probes of the first target and one of the second make 3. The same count after all have
    // ended shows that the ignored call didn't start one late.
    QTRY_COMPARE(probe.targets().size(), 3);

    // Two probes are waiting with two steps each, which takes four releases.
    probe.release(4);
    QTRY_VERIFY(!card()->isProbing(targets[0].id) && !card()->isProbing(targets[1].id));
    QCOMPARE(probe.targets().size(), 3);
    QCOMPARE(child<BusyButton>(*row(0), "testButton")->labelText(), "测试");
    QVERIFY(child<BusyButton>(*row(0), "testButton")->isEnabled());
    // One starting line for each probe of this target that really ran.
    QCOMPARE(m_state->logLines().filter("正在检测 第一").size(), 2);
}

// The folder exists, but nothing is mounted on it, and the real probe then reports the mount point
// as missing. A plain folder must not pass as a mounted disk, since that is how a dropped network
// drive can look.
void TestSettingsView::realProbeOfAnUnmountedFolder() {
    QTemporaryDir folder;
    makeView({target("移动硬盘", BackendKind::mountedVolume, folder.path())},
             SettingsServices::defaults().probe);
    child<BusyButton>(*row(0), "testButton")->click();
    const QUuid id = m_state->targets().constFirst().id;
    QTRY_VERIFY_WITH_TIMEOUT(card()->note(id).has_value(), 30000);
    QCOMPARE(card()->note(id),
             (TargetRow::Note{false, "挂载点：" + folder.path() + " 不存在 — 网络盘可能掉线了"}));
    QVERIFY(m_state->logLines().constLast().endsWith("] 移动硬盘 检测失败：挂载点：" +
                                                     folder.path() + " 不存在 — 网络盘可能掉线了"));
}

void TestSettingsView::realProbeOfAMountedDisk() {
    TmpfsMount disk;
    // Mounting needs rights the test may not have. In that case it is skipped with the reason and
    // not failed.
    if (!disk.mount())
        QSKIP(qPrintable(disk.reason()));
    makeView({target("移动硬盘", BackendKind::mountedVolume, disk.path())},
             SettingsServices::defaults().probe);
    child<BusyButton>(*row(0), "testButton")->click();
    const QUuid id = m_state->targets().constFirst().id;
    QTRY_VERIFY_WITH_TIMEOUT(card()->note(id).has_value(), 30000);
    // Measured again after the probe. The two readings agree because the test writes nothing to
    // this fresh mount in between.
    const QString free = ByteFormat::fileStyle(QStorageInfo(disk.path()).bytesAvailable());
    QCOMPARE(card()->note(id), (TargetRow::Note{true, "连接正常，剩余 " + free}));
}

// The row and its card are gone when the answer comes, so the result line has to be written
// through the state, which lives on.
void TestSettingsView::probeLogLineOutlivesTheScreen() {
    ScriptedProbe probe({check("SSH 连接", CheckStatus::fail, "连不上")}, std::nullopt, true);
    makeView({target("第一")}, probe.prober());
    child<BusyButton>(*row(0), "testButton")->click();
    // Destroys the screen while the probe waits at its gate, so the answer is certain to come
    // later.
    m_view.reset();
    probe.release(2);
    // The starting line was logged before the screen closed; the second one is the result.
    QTRY_COMPARE(m_state->logLines().size(), 2);
    QVERIFY(m_state->logLines().constLast().endsWith("] 第一 检测失败：SSH 连接：连不上"));
}

void TestSettingsView::rowsOutliveTestsAndAreMadeAgainOnlyForANewList() {
    ScriptedProbe probe({check("SSH 连接", CheckStatus::pass, "ok")}, std::nullopt, true);
    QList<ArchiveTarget> targets{target("第一"), target("第二")};
    makeView(targets, probe.prober());
    // A QPointer turns null when its object is deleted, so the test can tell a kept row from a
    // rebuilt one without touching freed memory.
    const QPointer<TargetRow> first = row(0);
    const QPointer<TargetRow> second = row(1);
    // Watched as well as the row, so that a row which stays but rebuilds its contents would be
    // noticed.
    const QPointer<QWidget> edit = child<QPushButton>(*first, "editButton");

    // A press held on the first row while the second one's test starts and ends.
    const QPoint onRow(first->width() / 2, 3);
    // Press and release are sent apart. If the row were rebuilt between them, the release would
    // find no row and the tap would be lost.
    QTest::mousePress(first, Qt::LeftButton, {}, onRow);
    child<BusyButton>(*second, "testButton")->click();
    WidgetTesting::settle();
    QVERIFY(card()->isProbing(targets[1].id));
    QVERIFY(first && edit);
    // Lets both steps of the second row's probe through while the press on the first row is still
    // held.
    probe.release(2);
    QTRY_VERIFY(card()->note(targets[1].id).has_value());
    WidgetTesting::settle();
    QVERIFY(first && second && edit);
    QVERIFY(child<ElidedLabel>(*second, "noteText")->isVisible());
    QTest::mouseRelease(first, Qt::LeftButton, {}, onRow);
    QCOMPARE(m_state->activeTargetID(), targets[0].id);
    QVERIFY(first->isActive() && !second->isActive());

    // A target edited in place keeps its row, which shows the new values.
    targets[1].name = "第二（改名）";
    targets[1].remotePath = "/srv/new";
    // The edited copy still has its id, so the state replaces the entry instead of adding one. The
    // ids and their order stay the same, and the rows can stay too.
    m_state->upsertTarget(targets[1]);
    WidgetTesting::settle();
    QVERIFY(first && second);
    QCOMPARE(child<ElidedLabel>(*second, "targetName")->text(), "第二（改名）");
    QCOMPARE(child<ElidedLabel>(*second, "endpointText")->text(), targets[1].endpointText());
    // Saving a target also makes it the active one: before this save the first row was active.
    QVERIFY(second->isActive());

    // A new list of targets makes the rows anew.
    m_state->upsertTarget(target("第三"));
    WidgetTesting::settle();
    QVERIFY(!first && !second);
    QCOMPARE(card()->rows().size(), 3);
    // This target stays in the list when the first one is removed, and yet its row is replaced: a
    // removal rebuilds every row, not just the one that goes.
    const QPointer<TargetRow> third = row(2);
    child<SymbolButton>(*row(0), "removeButton")->click();
    WidgetTesting::settle();
    QVERIFY(!third);
    QCOMPARE(card()->rows().size(), 2);
    QCOMPARE(child<ElidedLabel>(*row(1), "targetName")->text(), "第三");
}

void TestSettingsView::removingRewritesTheTargetsFile() {
    makeView({target("第一"), target("第二")});
    child<SymbolButton>(*row(0), "removeButton")->click();
    QCOMPARE(readTargetNames(), QStringList{"第二"});
    // Only one target is left, so index 1 lies past the end and gives null.
    QVERIFY(row(1) == nullptr);
    // The removed target was the active one, so the choice passes on to the one that remains.
    QVERIFY(row(0)->isActive());
    QCOMPARE(child<ElidedLabel>(*row(0), "targetName")->text(), "第二");

    child<SymbolButton>(*row(0), "removeButton")->click();
    QCOMPARE(readTargetNames(), QStringList());
    // Removing the last target leaves a file that still reads as a valid, empty list.
    // readTargetNames() alone couldn't tell that from an unreadable one.
    QVERIFY(AppState::readTargetsFile().has_value());
    QVERIFY(row(0) == nullptr);
    QVERIFY(card()->emptyRow()->isVisible());
}

void TestSettingsView::rewriteKeepsAnUnreadableFileOnce_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Holds one complete target, but the array is left open, so the text as a whole isn't valid
    // JSON.
    const QByteArray stored = R"([{"id":"0b3e8c52-53f4-4d0e-a7a1-93c0f1f2d6aa","name":"书房",)"
                              R"("kind":"macSSH","sshHost":"me@mini.local","sshPort":22,)"
                              R"("remotePath":"/Volumes/Archive","note":""})";
    QTest::newRow("missing its final bracket") << stored;
    // The array is closed here and parses as JSON, but its last element is a number. The file
    // still counts as unreadable, and not even its good first target is taken.
    QTest::newRow("an element that is not an object") << stored + R"(,{"id":"x"},7])";
}

void TestSettingsView::rewriteKeepsAnUnreadableFileOnce() {
    QFETCH(QByteArray, bytes);
    const QString file = AppState::targetsFile();
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // makeView() can't be used here, since it would write a valid list over these bytes before the
    // state reads them.
    m_state = std::make_unique<AppState>(m_script.services());
    m_view = std::make_unique<SettingsView>(m_state.get());
    m_view->show();
    QVERIFY(card()->emptyRow()->isVisible());

    // The wizard's save, while the screen is shown: the screen's rewrite and the
    // state's own save both write the file, and the old bytes are kept once.
    const ArchiveTarget added = target("客厅");
    m_state->upsertTarget(added);
    QCOMPARE(KeptCopyFiles::contents(file), QList<QByteArray>{bytes});
    const QString kept = KeptCopyFiles::paths(file).constFirst();
    // The total is noted here and compared again after the removal below, so a second message
    // about a kept copy would show.
    QCOMPARE(m_state->logLines().size(), 2);
    QVERIFY(
        m_state->logLines().constFirst().endsWith("] 无法读取的 targets.json 已另存为：" + kept));
    QCOMPARE(readTargetNames(), QStringList{"客厅"});

    // The file is readable by now, so this rewrite keeps no further copy and the path from before
    // remains the only one.
    child<SymbolButton>(*row(0), "removeButton")->click();
    QCOMPARE(readTargetNames(), QStringList());
    QCOMPARE(KeptCopyFiles::paths(file), QStringList{kept});
    QCOMPARE(m_state->logLines().size(), 2);
}

void TestSettingsView::wizardIsPresentedForAddEditAndTheSwitch() {
    const ArchiveTarget edited = target("第一");
    {
        // The variable is set only while the state and view are built and shown. That is enough to
        // ask for the wizard once, and the clicks below then count on from 1.
        ScopedEnv wizard("OV_WIZARD", "1");
        makeView({edited});
    }
    QCOMPARE(m_wizard.presented.size(), 1);
    QCOMPARE(m_wizard.presented[0], std::nullopt);
    child<QPushButton>(*row(0), "editButton")->click();
    QCOMPARE(m_wizard.presented.size(), 2);
    // An edit hands over the target with all its values; adding one hands over nothing.
    QCOMPARE(m_wizard.presented[1], std::optional<ArchiveTarget>(edited));
    child<QPushButton>(*m_view, "addTargetButton")->click();
    QCOMPARE(m_wizard.presented.size(), 3);
    QCOMPARE(m_wizard.presented[2], std::nullopt);
}

void TestSettingsView::realWizardSheet() {
    const ArchiveTarget edited = target("第一");
    QVERIFY(AppState::writeTargetsFile({edited}));
    m_state = std::make_unique<AppState>(m_script.services());
    // Built with the default services, so the real presenter opens a real sheet where makeView()
    // would only record the call.
    m_view = std::make_unique<SettingsView>(m_state.get());
    m_view->show();
    child<QPushButton>(*row(0), "editButton")->click();
    QPointer<TargetWizardView> sheet = m_view->findChild<TargetWizardView*>();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    // Window modal blocks the window it belongs to, not the whole application.
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->wizard()->existing(), std::optional<ArchiveTarget>(edited));
    sheet->cancelButton()->click();
    // The sheet is deleted some time after the click, so the pointer is waited for. The next
    // search would otherwise find the old sheet again.
    QTRY_VERIFY(!sheet);

    child<QPushButton>(*m_view, "addTargetButton")->click();
    sheet = m_view->findChild<TargetWizardView*>();
    QVERIFY(sheet);
    QCOMPARE(sheet->wizard()->existing(), std::nullopt);
    sheet->cancelButton()->click();
    QTRY_VERIFY(!sheet);
}

void TestSettingsView::scrollBottomSwitch_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("bottom");
    QTest::newRow("on") << QByteArray("1") << true;
    // Only the exact value "1" turns the switch on; another word for yes doesn't.
    QTest::newRow("not 1") << QByteArray("true") << false;
    QTest::newRow("unset") << QByteArray() << false;
}

void TestSettingsView::scrollBottomSwitch() {
    QFETCH(QByteArray, value);
    QFETCH(bool, bottom);
    {
        ScopedEnv scroll("OV_SCROLL_BOTTOM", value);
        makeView({target("第一"), target("第二"), target("第三")});
    }
    QScrollBar* bar = m_view->scrollArea()->verticalScrollBar();
    WidgetTesting::settle();
    // Without a range the top and the bottom would be the same position, and the next comparison
    // would hold in every row.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bottom ? bar->maximum() : 0);
    // Waits until the delayed scroll is over. The position with the switch on is then final, and
    // with it off a late scroll would be seen.
    QTest::qWait(SettingsView::kScrollDelayMs + 100);
    QWidget* about = child<QWidget>(*m_view, "ovBottom");
    // The lower edge of the last part in viewport coordinates. It is in view as long as it doesn't
    // exceed the viewport's height.
    const QPoint aboutBottom =
        about->mapTo(m_view->scrollArea()->viewport(), QPoint(0, about->height()));
    if (bottom)
        QVERIFY(aboutBottom.y() <= m_view->scrollArea()->viewport()->height());
    else
        QCOMPARE(bar->value(), 0);
}

void TestSettingsView::safetyCard() {
    makeView({});
    QWidget* safety = child<QWidget>(*m_view, "safetyCard");
    QStringList lines, symbols;
    // Texts and symbols are gathered in the same pass, so equal positions in the two lists belong
    // to the same line.
    for (ElidedLabel* label : safety->findChildren<ElidedLabel*>()) {
        lines << label->text();
        symbols << label->symbol();
    }
    QCOMPARE(lines, (QStringList{"所有清理都走废纸篓，可撤销", "归档默认只复制，不删本地",
                                 "工具链、SDK、版本库一律不进清理列表"}));
    QCOMPARE(symbols, (QStringList{"arrow.uturn.backward.circle", "copy", "lock.shield"}));
    // The card only states rules and offers nothing to press that could switch them off.
    QVERIFY(safety->findChildren<QPushButton*>().isEmpty());
}

void TestSettingsView::aClickedButtonThatTurnsOffKeepsTheScroll() {
    makeView({target("第一"), target("第二"), target("第三")});
    // Keyboard focus moves between widgets only in an active window. Without this the button could
    // turn off without any focus to pass on.
    m_view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    QScrollBar* bar = m_view->scrollArea()->verticalScrollBar();
    WidgetTesting::settle();
    QVERIFY(bar->maximum() > 0);
    // "测试连接" turns itself off while its test runs; the keyboard focus does
    // not pass on to something further down, so the view stays where it is.
    auto* button = child<BusyButton>(*m_view->aiCard(), "testButton");
    QTest::mouseClick(button, Qt::LeftButton);
    // The button is off as soon as the click returns, so the scroll position is read right after
    // the moment at which focus could have moved.
    QVERIFY(!button->isEnabled());
    QCOMPARE(bar->value(), 0);
    // The button comes back on when its test has ended, which also keeps the view alive until
    // then.
    QTRY_VERIFY(button->isEnabled());
}

ORVANE_TEST_GUI_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
