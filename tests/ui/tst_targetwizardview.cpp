/*
 * Drives the sheet for adding or editing a storage target with simulated clicks and keys, checking
 * both what its pages show and what ends up in AppState. A typical test builds script services, an
 * AppState on them, a scripted probe and then the view, and walks from kind cards to parameters,
 * probe and confirmation by clicking the one primary button. The page changes with each step, so
 * tests ask for it again through pageOf after moving. A few tests skip the sheet and build a
 * single row, hint or guide panel on its own. Targets are kept in a file shared by the tests, so
 * init removes it before each run.
 */
#include <QApplication>

#include "TestMain.h"

#include "ScriptedAppServices.h"
#include "ScriptedProbe.h"
#include "WidgetTesting.h"
#include "app/AppState.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SelectableText.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/wizard/ConfirmationPage.h"
#include "ui/wizard/EmptyProbeHint.h"
#include "ui/wizard/GuidePanel.h"
#include "ui/wizard/KindCard.h"
#include "ui/wizard/KindPickerPage.h"
#include "ui/wizard/ParameterPage.h"
#include "ui/wizard/ProbePage.h"
#include "ui/wizard/ProbeRow.h"
#include "ui/wizard/StepDot.h"
#include "ui/wizard/StepRow.h"
#include "ui/wizard/TargetWizardView.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <memory>

namespace {

ProbeCheck check(const QString& title, CheckStatus status) {
    return ScriptedProbe::check(title, status);
}

// Casts the sheet's current page to the type the test expects. On a mismatch it logs a warning and
// returns null, so a caller that doesn't check the pointer will crash at its first use instead of
// reporting a failed comparison.
template <typename Page> Page* pageOf(TargetWizardView& view) {
    auto* page = qobject_cast<Page*>(view.page());
    if (!page)
        qWarning("the sheet shows another page");
    return page;
}

// Checks that a user could press the button before pressing it, so each call also asserts that the
// button is enabled at that moment. QVERIFY returns from this helper only: after a failure here
// the calling test is marked as failed but runs on to its next line.
void click(QAbstractButton* button) {
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Inserts at the cursor and doesn't clear the field first. To replace text, the caller selects it
// beforehand, as addingStepByStep does with the blanks in the folder field.
void type(QLineEdit* edit, const QString& text) {
    QVERIFY(edit);
    edit->setFocus();
    // Key clicks take Latin-1 only; other text arrives as one typed key event.
    bool latin1 = true;
    // The limit of 0x80 lets only ASCII through to key clicks. One character above it sends the
    // whole text as a single event: "楼下 NAS" isn't clicked letter by letter, and neither would a
    // lone é (0xE9) be.
    for (QChar c : text)
        latin1 = latin1 && c.unicode() < 0x80;
    if (latin1)
        QTest::keyClicks(edit, text);
    else
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
}

// An existing target for the editing test. Its port is 2200 and not the 22 a new target starts
// with, so a sheet that ignored the stored port would show up.
ArchiveTarget storedTarget() {
    ArchiveTarget t;
    t.name = QStringLiteral("书房 Mac");
    t.kind = BackendKind::macSSH;
    t.sshHost = QStringLiteral("kerro@192.168.10.50");
    t.sshPort = 2200;
    t.remotePath = QStringLiteral("~/Archive");
    return t;
}

// A new target's sheet, moved on to the parameter page of a mounted disk.
struct MountedDiskSheet {
    // Members are built in the order they're declared and destroyed in reverse. The state needs
    // the services, and the view needs both the state and the prober, so the view has to stay
    // last: it is then also the first to go.
    ScriptedAppServices script;
    AppState state{script.services()};
    ScriptedProbe probe{QList<ProbeCheck>{check("挂载点", CheckStatus::pass)}, std::nullopt};
    TargetWizardView view{&state, std::nullopt, nullptr, probe.prober()};

    // Shows the sheet, picks the mounted disk card and steps forward once. Call it once per sheet,
    // since the cards are on the first page only.
    ParameterPage* parameterPage() {
        view.show();
        click(view.findChild<KindCard*>(QStringLiteral("kind-mountedVolume")));
        click(view.primaryButton());
        return pageOf<ParameterPage>(view);
    }
};

} // namespace

// QtTest runs the private slots in the order they're declared. A slot whose name ends in _data
// isn't a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestTargetWizardView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    // Runs before each test and before each row of a data-driven one. Without the removal, a
    // target saved by one test could be there when the next builds its AppState, and checks such
    // as "exactly one target" would depend on the order of the tests.
    void init() {
        WidgetTesting::failOnUnknownSymbols();
        QFile::remove(AppState::targetsFile());
    }

    void addingStepByStep();
    void editingOpensFilledIn();
    void cancellingSavesNothing_data();
    void cancellingSavesNothing();
    void resultCard_data();
    void resultCard();
    void probeRowIcon_data();
    void probeRowIcon();
    void emptyProbeHint_data();
    void emptyProbeHint();
    void mountedDiskWithTheFolderPanel();
    void folderPanelStartsAtTheTypedFolder_data();
    void folderPanelStartsAtTheTypedFolder();
    void firstFieldTakesTheFocus_data();
    void firstFieldTakesTheFocus();
    void aLoneProbeRowKeepsItsHeight_data();
    void aLoneProbeRowKeepsItsHeight();
    void portComesBackWithACard();
    void longValuesWrapThenCutInTheMiddle();
    void copyingAGuideCommand();
    void guideRows();
};

// Walks the whole path for a new NAS target, with the probe held back so that the states between
// its results can be seen.
void TestTargetWizardView::addingStepByStep() {
    ScriptedAppServices script;
    AppState state(script.services());
    // The final true makes the probe wait: each release() lets one event through. The four checks
    // take four releases, and a fifth ends the run. The number before it is the free space that
    // the confirmation page shows later.
    ScriptedProbe probe(
        {check("SSH 连接", CheckStatus::pass), check("远端 rsync", CheckStatus::pass),
         check("目标目录", CheckStatus::pass), check("可用空间", CheckStatus::warn)},
        3'000'000'000, true);
    TargetWizardView view(&state, std::nullopt, nullptr, probe.prober());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.size(), QSize(880, 660));
    QVERIFY(view.isModal() || view.windowModality() == Qt::WindowModal);

    // Step 0: the first dot current, the Mac card chosen.
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("添加存储目标"));
    QCOMPARE(view.stepDots().size(), 4);
    QCOMPARE(view.stepDots().at(0)->fillColor(), Theme::accent());
    QCOMPARE(view.stepDots().at(0)->numberColor(), QColor(Qt::white));
    // The three dots still ahead must differ from the current one in fill and number colour, and
    // none may carry a checkmark yet.
    for (int i = 1; i < 4; ++i) {
        QVERIFY(view.stepDots().at(i)->fillColor() != Theme::accent());
        QCOMPARE(view.stepDots().at(i)->numberColor(), Theme::secondary());
        QVERIFY(!view.stepDots().at(i)->showsCheckmark());
    }
    QCOMPARE(view.stepDots().at(2)->label(), QStringLiteral("体检"));
    QVERIFY(!view.backButton()->isVisible());
    QCOMPARE(view.primaryButton()->text(), QStringLiteral("下一步"));
    auto* picker = pageOf<KindPickerPage>(view);
    QVERIFY(picker);
    QCOMPARE(picker->cards().size(), 4);
    KindCard* mac = picker->cards().at(0);
    QVERIFY(mac->isSelected());
    QCOMPARE(mac->symbolView()->color(), Theme::accent());
    QVERIFY(mac->checkMark()->isVisible());
    QVERIFY(!picker->cards().at(1)->checkMark()->isVisible());
    // Joins the labels of each card in the order findChildren returns them, so the comparison
    // fixes the wording, the order of the labels and their number: an additional QLabel on a card
    // would break it.
    QStringList faces;
    for (KindCard* card : picker->cards()) {
        QStringList texts;
        for (QLabel* label : card->findChildren<QLabel*>())
            texts << label->text();
        faces << texts.join(QLatin1Char('|'));
    }
    QCOMPARE(faces,
             QStringList({
                 "另一台 Mac|SSH + rsync，保留时间戳与权限|rsync over SSH",
                 "Windows 电脑|SSH 管道，自动选 rsync 或 tar|SSH 管道（rsync 优先，回退 tar）",
                 "NAS 网络存储|SSH + rsync，群晖 / 威联通 / TrueNAS|rsync over SSH",
                 "已挂载的盘|SMB / WebDAV / 外接硬盘，已挂到本机|本地复制（由系统负责网络）",
             }));
    WidgetTesting::screenshot(&view, QStringLiteral("wizard-0-kind"));

    // Choosing a card changes the kind and moves the selection, but the step stays 0 until the
    // primary button is clicked.
    click(view.findChild<KindCard*>(QStringLiteral("kind-nasSSH")));
    QCOMPARE(view.wizard()->kind(), BackendKind::nasSSH);
    QVERIFY(!mac->isSelected());
    QCOMPARE(view.wizard()->step(), 0);
    click(view.primaryButton());

    // Step 1: the NAS fields; the button waits for a host and a folder.
    auto* params = pageOf<ParameterPage>(view);
    QVERIFY(params);
    QVERIFY(view.backButton()->isVisible());
    QCOMPARE(view.primaryButton()->text(), QStringLiteral("去检测"));
    QVERIFY(!view.primaryButton()->isEnabled());
    QCOMPARE(params->hostField()->placeholderText(), QStringLiteral("admin@192.168.10.20"));
    QCOMPARE(params->pathField()->placeholderText(), QStringLiteral("/volume1/Archive"));
    QCOMPARE(params->portField()->text(), QStringLiteral("22"));
    // A host kind has no folder panel, so the button is null here, not just hidden. The mounted
    // disk page is the reverse: it has this button but neither host nor port field.
    QVERIFY(!params->chooseButton());
    QCOMPARE(params->nameField()->placeholderText(), QStringLiteral("NAS 网络存储"));
    type(params->hostField(), QStringLiteral("admin@192.168.10.20"));
    QCOMPARE(params->nameField()->placeholderText(), QStringLiteral("192.168.10.20"));
    QVERIFY(!view.primaryButton()->isEnabled());
    // Three blanks must not count as a folder, so the button stays disabled even though both
    // fields now hold characters.
    type(params->pathField(), QStringLiteral("   "));
    QVERIFY(!view.primaryButton()->isEnabled());
    // Selects the blanks so that the path replaces them. Otherwise the field would hold three
    // spaces in front of "/volume1/Archive".
    params->pathField()->selectAll();
    type(params->pathField(), QStringLiteral("/volume1/Archive"));
    QVERIFY(view.primaryButton()->isEnabled());
    type(params->noteField(), QStringLiteral("楼下"));
    WidgetTesting::screenshot(&view, QStringLiteral("wizard-1-parameters"));

    // Return goes on, as the default button.
    QTest::keyClick(params->pathField(), Qt::Key_Return);
    QCOMPARE(view.wizard()->step(), 2);
    auto* probePage = pageOf<ProbePage>(view);
    QVERIFY(probePage);
    // Arriving on the page starts the probe without a click on its button. As nothing has been
    // released, the page must show a running probe with no rows, and both the probe button and the
    // primary button are locked.
    QCOMPARE(probePage->probeButton()->text(), QStringLiteral("检测中…"));
    QVERIFY(!probePage->probeButton()->isEnabled());
    QVERIFY(!view.primaryButton()->isEnabled());
    QVERIFY(probePage->rows().isEmpty());
    // QTRY_VERIFY evaluates its expression again on each attempt, so the lambda searches the
    // labels afresh and also finds one that is created or shown only after the event loop has run.
    QTRY_VERIFY([&] {
        for (QLabel* label : probePage->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("正在连接…") && label->isVisible())
                return true;
        }
        return false;
    }());
    QCOMPARE(view.stepDots().at(1)->showsCheckmark(), true);
    WidgetTesting::screenshot(&view, QStringLiteral("wizard-2-connecting"));

    // Each release adds exactly one row. Even with all four rows present there's no verdict and no
    // way on, because the sheet waits for the end of the run and doesn't count rows.
    for (int arrived = 1; arrived <= 4; ++arrived) {
        probe.release();
        QTRY_COMPARE(probePage->rows().size(), arrived);
        QVERIFY(!probePage->verdictLabel());
        QVERIFY(!view.primaryButton()->isEnabled());
    }
    QCOMPARE(probePage->rows().at(3)->check().title, QStringLiteral("可用空间"));
    // The fifth release ends the run: the verdict appears, the probe button offers another run and
    // the primary button opens. The last check was only a warning, which doesn't spoil the
    // verdict.
    probe.release();
    QTRY_VERIFY(probePage->verdictLabel());
    QCOMPARE(probePage->verdictLabel()->text(), QStringLiteral("这条链路可以直接用"));
    QCOMPARE(probePage->probeButton()->text(), QStringLiteral("重新检测"));
    QVERIFY(probePage->probeButton()->isEnabled());
    QVERIFY(view.primaryButton()->isEnabled());
    WidgetTesting::screenshot(&view, QStringLiteral("wizard-2-probed"));

    click(view.primaryButton());
    auto* confirm = pageOf<ConfirmationPage>(view);
    QVERIFY(confirm);
    QCOMPARE(view.primaryButton()->text(), QStringLiteral("保存并启用"));
    QCOMPARE(confirm->value("主机")->text(), QStringLiteral("admin@192.168.10.20"));
    QCOMPARE(confirm->value("端口")->text(), QStringLiteral("22"));
    QCOMPARE(confirm->value("目录")->text(), QStringLiteral("/volume1/Archive"));
    QCOMPARE(confirm->value("传输")->text(), QStringLiteral("rsync over SSH"));
    // Compared with the wizard's own text, so the formatting of the number isn't fixed here.
    // value() throws on an empty optional, so this line relies on the probe having been given a
    // free space figure.
    QCOMPARE(confirm->value("剩余")->text(), view.wizard()->freeText().value());
    QVERIFY(confirm->passedLabel()->isVisible());
    type(confirm->nameField(), QStringLiteral("楼下 NAS"));
    WidgetTesting::screenshot(&view, QStringLiteral("wizard-3-confirm"));

    click(view.primaryButton());
    // Checked straight after the click with no waiting, so saving and closing have to be done by
    // the time the click returns.
    QCOMPARE(view.result(), int(QDialog::Accepted));
    QVERIFY(!view.isVisible());
    QCOMPARE(state.targets().size(), 1);
    const ArchiveTarget saved = state.targets().first();
    QCOMPARE(saved.name, QStringLiteral("楼下 NAS"));
    QCOMPARE(saved.kind, BackendKind::nasSSH);
    QCOMPARE(saved.sshHost, QStringLiteral("admin@192.168.10.20"));
    QCOMPARE(saved.note, QStringLiteral("楼下"));
    // The target just saved also becomes the active one.
    QCOMPARE(state.activeTargetID(), saved.id);
    // The probe recorded a single target, so the whole walk started one run: neither moving on to
    // the confirmation nor saving probed again.
    QCOMPARE(probe.targets().size(), 1);
}

// Goes through all the steps without changing a field and expects the same target back. A field
// that the pages lose or reformat on the way shows up in the final comparison.
void TestTargetWizardView::editingOpensFilledIn() {
    ScriptedAppServices script;
    AppState state(script.services());
    const ArchiveTarget stored = storedTarget();
    state.upsertTarget(stored);
    ScriptedProbe probe({check("SSH 连接", CheckStatus::pass)}, std::nullopt, true);
    TargetWizardView view(&state, stored, nullptr, probe.prober());
    view.show();
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("编辑存储目标"));
    // Editing opens on the kind page as well, so one click is needed to reach the filled-in
    // parameters.
    click(view.primaryButton());
    auto* params = pageOf<ParameterPage>(view);
    QVERIFY(params);
    QCOMPARE(params->hostField()->text(), stored.sshHost);
    QCOMPARE(params->portField()->text(), QStringLiteral("2200"));
    QCOMPARE(params->pathField()->text(), stored.remotePath);
    QCOMPARE(params->nameField()->text(), stored.name);
    click(view.primaryButton());

    // Step 2 while editing: two dots done, the third current, the last faint.
    QCOMPARE(view.stepDots().at(0)->showsCheckmark(), true);
    QCOMPARE(view.stepDots().at(1)->showsCheckmark(), true);
    QCOMPARE(view.stepDots().at(2)->showsCheckmark(), false);
    QCOMPARE(view.stepDots().at(2)->numberColor(), QColor(Qt::white));
    QCOMPARE(view.stepDots().at(2)->fillColor(), Theme::accent());
    QVERIFY(view.stepDots().at(3)->fillColor() != Theme::accent());
    // One release for the single check and one for the end of the run. With only the first, the
    // primary button would stay disabled and the wait below would time out.
    probe.release(2);
    QTRY_VERIFY(view.primaryButton()->isEnabled());
    click(view.primaryButton());
    QCOMPARE(view.primaryButton()->text(), QStringLiteral("保存修改"));
    click(view.primaryButton());
    // Still one target: saving replaced the stored entry and didn't add a second beside it.
    QCOMPARE(state.targets().size(), 1);
    QCOMPARE(state.targets().first(), stored);
}

void TestTargetWizardView::cancellingSavesNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("取消") << false;
    QTest::newRow("Escape") << true;
}

// Cancels from the last page, where everything is filled in and probed and only the save is left,
// so a page that stored something early would be caught.
void TestTargetWizardView::cancellingSavesNothing() {
    QFETCH(bool, escape);
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({check("SSH 连接", CheckStatus::pass)}, std::nullopt);
    TargetWizardView view(&state, std::nullopt, nullptr, probe.prober());
    view.show();
    click(view.primaryButton());
    auto* params = pageOf<ParameterPage>(view);
    type(params->hostField(), QStringLiteral("me@box"));
    type(params->pathField(), QStringLiteral("~/A"));
    click(view.primaryButton());
    // This probe was built without the hold flag, so it finishes by itself. The button opens only
    // then, hence the wait before the click.
    QTRY_VERIFY(view.primaryButton()->isEnabled());
    click(view.primaryButton());
    QCOMPARE(view.wizard()->step(), 3);
    // Escape goes to the name field, as it would for a user typing there, and has to travel on
    // from the line edit to the dialog. The other row uses the cancel button; both must end in
    // Rejected.
    if (escape)
        QTest::keyClick(pageOf<ConfirmationPage>(view)->nameField(), Qt::Key_Escape);
    else
        click(view.cancelButton());
    QCOMPARE(view.result(), int(QDialog::Rejected));
    QVERIFY(!view.isVisible());
    // Looks at both the state in memory and the file. init deleted the file before this row, so
    // finding one would mean that this walk wrote it.
    QVERIFY(state.targets().isEmpty());
    QVERIFY(!QFile::exists(AppState::targetsFile()));
}

// Only failed checks count towards the verdict. Pass, warn and skip together still pass, and in
// the row with pass, fail, pass and warn the text names 1 item, not 2. The plain literals fit the
// QString columns because QTestData converts them when they're streamed in.
void TestTargetWizardView::resultCard_data() {
    QTest::addColumn<QList<CheckStatus>>("statuses");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("passed");
    using S = CheckStatus;
    QTest::newRow("all pass") << QList<S>{S::pass, S::pass, S::pass} << "这条链路可以直接用"
                              << "checkmark.seal.fill" << true;
    QTest::newRow("only warnings and skips")
        << QList<S>{S::pass, S::warn, S::skip} << "这条链路可以直接用"
        << "checkmark.seal.fill" << true;
    QTest::newRow("one of four failed")
        << QList<S>{S::pass, S::fail, S::pass, S::warn} << "有 1 项需要处理"
        << "exclamationmark.triangle.fill" << false;
    QTest::newRow("two failed") << QList<S>{S::fail, S::fail} << "有 2 项需要处理"
                                << "exclamationmark.triangle.fill" << false;
}

void TestTargetWizardView::resultCard() {
    QFETCH(QList<CheckStatus>, statuses);
    QFETCH(QString, verdict);
    QFETCH(QString, symbol);
    QFETCH(bool, passed);
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe(ScriptedProbe::checks(statuses), 80'000'000'000);
    TargetWizardView view(&state, std::nullopt, nullptr, probe.prober());
    view.show();
    click(view.primaryButton());
    type(pageOf<ParameterPage>(view)->hostField(), QStringLiteral("me@box"));
    type(pageOf<ParameterPage>(view)->pathField(), QStringLiteral("~/A"));
    click(view.primaryButton());
    auto* page = pageOf<ProbePage>(view);
    QTRY_VERIFY(page->verdictLabel());
    // Rows must match the script in number and order, whatever their status: a skipped check gets
    // its row too.
    QCOMPARE(page->rows().size(), statuses.size());
    for (qsizetype i = 0; i < statuses.size(); ++i)
        QCOMPARE(page->rows().at(i)->check().status, statuses.at(i));
    QCOMPARE(page->verdictLabel()->text(), verdict);
    QCOMPARE(page->findChild<SymbolView*>(QStringLiteral("verdictSymbol"))->symbol(), symbol);
    // Only checks that the page shows the wizard's own summary; the wording itself isn't fixed
    // here.
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("summary"))->text(),
             view.wizard()->summaryLine());
    if (!passed)
        WidgetTesting::screenshot(&view, QStringLiteral("wizard-2-failures"));
    // click() insists on an enabled button, so for the failing rows this line also proves that a
    // failed check doesn't block the way to saving. The confirmation page then just leaves its
    // "passed" label hidden.
    click(view.primaryButton());
    QCOMPARE(pageOf<ConfirmationPage>(view)->passedLabel()->isVisible(), passed);
}

// The theme colours can be read here because QtTest calls initTestCase, which applies the theme,
// before it asks for a test's table.
void TestTargetWizardView::probeRowIcon_data() {
    QTest::addColumn<CheckStatus>("status");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    QTest::newRow("pass") << CheckStatus::pass << "checkmark.circle.fill" << Theme::green();
    QTest::newRow("warn") << CheckStatus::warn << "exclamationmark.triangle.fill"
                          << Theme::orange();
    QTest::newRow("fail") << CheckStatus::fail << "xmark.circle.fill" << Theme::red();
    QTest::newRow("skip") << CheckStatus::skip << "minus.circle" << Theme::secondary();
}

// Builds the row by itself, with no sheet around it. It is never shown, so only its contents and
// properties are checked, not its layout.
void TestTargetWizardView::probeRowIcon() {
    QFETCH(CheckStatus, status);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    ProbeRow row(
        ScriptedProbe::check(QStringLiteral("可用空间"), status, QStringLiteral("读不到")));
    auto* icon = row.findChild<SymbolView*>(QStringLiteral("status"));
    QVERIFY(icon);
    QCOMPARE(icon->symbol(), symbol);
    QCOMPARE(icon->color(), color);
    QStringList texts;
    for (QLabel* label : row.findChildren<QLabel*>())
        texts << label->text();
    // The detail isn't among the labels found above, so its text is added by hand. Were it a
    // QLabel as well, it would be in the list twice and the comparison below would fail.
    auto* detail = row.findChild<SelectableText*>();
    QVERIFY(detail);
    texts << detail->text();
    QCOMPARE(texts, QStringList({"可用空间", "读不到"}));
    QVERIFY(detail->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Selectable as a label is: no stop on the way through the page with Tab.
    QCOMPARE(detail->focusPolicy(), Qt::ClickFocus);
}

// The NAS shares the Mac's list of checks and Windows has its own. The hosts show "host : folder",
// while the mounted disk shows its folder alone.
void TestTargetWizardView::emptyProbeHint_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("checks");
    QTest::addColumn<QString>("endpoint");
    const QString ssh =
        QStringLiteral("SSH 能否免密登录、远端有没有 rsync、目录能否创建、剩余空间多少");
    QTest::newRow("Mac") << BackendKind::macSSH << ssh << "me@box : /srv/a";
    QTest::newRow("NAS, as the Mac") << BackendKind::nasSSH << ssh << "me@box : /srv/a";
    QTest::newRow("Windows")
        << BackendKind::windowsSSH
        << "SSH 能否登录、目录能否创建、远端有没有 rsync 或 tar、目标盘剩余空间"
        << "me@box : /srv/a";
    QTest::newRow("mounted disk: its folder")
        << BackendKind::mountedVolume
        << "目录是否存在、能不能写入、剩余空间多少，以及网络盘掉线风险"
        << "/srv/a";
}

void TestTargetWizardView::emptyProbeHint() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, checks);
    QFETCH(QString, endpoint);
    // The host is set for the mounted disk too, so its row proves that the hint leaves the host
    // out and not merely that there was none to show.
    ArchiveTarget target;
    target.kind = kind;
    target.sshHost = QStringLiteral("me@box");
    target.remotePath = QStringLiteral("/srv/a");
    EmptyProbeHint hint(kind, target);
    QStringList texts;
    for (QLabel* label : hint.findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("点右上角「开始检测」，会依次检查：") + checks));
    QCOMPARE(hint.endpointLabel()->text(), endpoint);
}

void TestTargetWizardView::mountedDiskWithTheFolderPanel() {
    // A folder that really exists, with a space in its name, which must survive in the path, in
    // the suggested name and in the saved target.
    const QString disk = TempHome::instance()->makeDir(QStringLiteral("mnt/backup disk"));
    MountedDiskSheet sheet;
    AppState& state = sheet.state;
    TargetWizardView& view = sheet.view;
    auto* params = sheet.parameterPage();
    QVERIFY(!params->hostField());
    QVERIFY(!params->portField());
    QCOMPARE(params->pathField()->placeholderText(), QStringLiteral("/Volumes/QXShare/Archive"));
    QStringList texts;
    for (QLabel* label : params->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("目标目录")));
    QVERIFY(texts.contains(QStringLiteral("已经挂载到本机的目录，例如 /Volumes/QXShare/Archive")));
    QVERIFY(!view.primaryButton()->isEnabled());
    QCOMPARE(params->nameField()->placeholderText(), QStringLiteral("网络盘"));
    // "选择…" is a small control, as the small buttons of the other screens.
    std::unique_ptr<QPushButton> small(
        Theme::button(params->chooseButton()->text(), Theme::ControlSize::small));
    QCOMPARE(params->chooseButton()->font().pixelSize(), small->font().pixelSize());
    QCOMPARE(params->chooseButton()->sizeHint(), small->sizeHint());
    QCOMPARE(params->chooseButton()->height(), small->sizeHint().height());

    // A cancelled panel leaves the folder as it was.
    QString accept;
    // The answer must be arranged before the click, because the results are read right after it
    // with no wait. An empty answer stands for cancelling, and accept receives the text of the
    // panel's accept button.
    WidgetTesting::answerFolderPanel(QString(), &accept);
    click(params->chooseButton());
    QCOMPARE(accept, QStringLiteral("选这个目录"));
    QCOMPARE(view.wizard()->path(), QString());

    // Cleared so that the next comparison can't pass on the text left by the first panel.
    accept.clear();
    WidgetTesting::answerFolderPanel(disk, &accept);
    click(params->chooseButton());
    QCOMPARE(accept, QStringLiteral("选这个目录"));
    QCOMPARE(view.wizard()->path(), disk);
    QCOMPARE(params->pathField()->text(), disk);
    // The last part of the chosen path becomes the suggested name.
    QCOMPARE(params->nameField()->placeholderText(), QStringLiteral("backup disk"));
    QVERIFY(view.primaryButton()->isEnabled());
    WidgetTesting::screenshot(&view, QStringLiteral("wizard-1-mounted"));

    click(view.primaryButton());
    QTRY_VERIFY(view.primaryButton()->isEnabled());
    click(view.primaryButton());
    auto* confirm = pageOf<ConfirmationPage>(view);
    // A mounted disk has no host or port, so the page shows dashes, and the free space reads as
    // not probed because this sheet's probe reports none.
    QCOMPARE(confirm->value("主机")->text(), QStringLiteral("—（本地挂载）"));
    QCOMPARE(confirm->value("端口")->text(), QStringLiteral("—"));
    QCOMPARE(confirm->value("剩余")->text(), QStringLiteral("未检测"));
    QCOMPARE(confirm->value("传输")->text(), QStringLiteral("本地复制（由系统负责网络）"));
    click(view.primaryButton());
    QCOMPARE(state.targets().size(), 1);
    QCOMPARE(state.targets().first().remotePath, disk);
    QCOMPARE(state.targets().first().sshHost, QString());
    // The name field was never typed into, so the suggestion shown as its placeholder is what gets
    // saved.
    QCOMPARE(state.targets().first().name, QStringLiteral("backup disk"));
}

// The panel opens at the deepest folder that exists on the typed path. For
// "~/mnt/disk/Archive/2024" neither of the last two parts exists, so it climbs to "~/mnt/disk";
// for a file it takes the folder holding it. A relative path isn't looked up under the home
// folder: "mnt/disk" exists there, yet the panel starts at home itself.
void TestTargetWizardView::folderPanelStartsAtTheTypedFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("start");
    // "~" stands for the test's home folder.
    // clang-format off
    QTest::newRow("nothing typed") << "" << "~";
    QTest::newRow("a folder that exists") << "~/mnt/disk" << "~/mnt/disk";
    QTest::newRow("a folder not made yet") << "~/mnt/disk/Archive/2024" << "~/mnt/disk";
    QTest::newRow("a file") << "~/mnt/disk/notes.txt" << "~/mnt/disk";
    QTest::newRow("a relative path") << "mnt/disk" << "~";
    // clang-format on
}

void TestTargetWizardView::folderPanelStartsAtTheTypedFolder() {
    QFETCH(QString, typed);
    QFETCH(QString, start);
    const QString home = TempHome::instance()->path();
    // Writing the file also provides the folder mnt/disk, which the rows need to exist. It must
    // happen before the panel opens.
    TempHome::instance()->writeFile(QStringLiteral("mnt/disk/notes.txt"), "notes");
    // The sign is replaced before typing, so the field gets a full path. QFETCH gave this run its
    // own copies, so the table isn't touched. Rows without "~" pass through unchanged.
    typed.replace(QLatin1Char('~'), home);
    start.replace(QLatin1Char('~'), home);
    MountedDiskSheet sheet;
    auto* params = sheet.parameterPage();
    QVERIFY(params);
    type(params->pathField(), typed);
    QCOMPARE(sheet.view.wizard()->path(), typed);

    QString accept;
    QString opened;
    // The third argument receives the folder the panel opened at. The panel is then cancelled, so
    // the typed path must still be there afterwards.
    WidgetTesting::answerFolderPanel(QString(), &accept, &opened);
    click(params->chooseButton());
    QCOMPARE(opened, start);
    QCOMPARE(sheet.view.wizard()->path(), typed);
}

// The top field differs by kind: the host for those reached over SSH, the folder for a mounted
// disk, which has no host field. New kinds join the table by themselves through
// BackendKinds::all() and are expected to start at the host.
void TestTargetWizardView::firstFieldTakesTheFocus_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("first");
    for (BackendKind kind : BackendKinds::all())
        QTest::newRow(qPrintable(BackendKinds::title(kind)))
            << kind
            << (kind == BackendKind::mountedVolume ? QStringLiteral("pathField")
                                                   : QStringLiteral("hostField"));
}

void TestTargetWizardView::firstFieldTakesTheFocus() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, first);
    ScriptedAppServices script;
    AppState state(script.services());
    const QString disk = TempHome::instance()->makeDir(QStringLiteral("mnt/focus"));
    ScriptedProbe probe({check("连接", CheckStatus::pass)}, std::nullopt);
    TargetWizardView view(&state, std::nullopt, nullptr, probe.prober());
    view.show();
    // Offscreen windows take the keyboard focus only once they are active.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    click(view.findChild<KindCard*>(QStringLiteral("kind-") + BackendKinds::toString(kind)));
    click(view.primaryButton());
    auto* params = pageOf<ParameterPage>(view);
    QVERIFY(params);
    // Checked first because the next line reads through the pointer, which is null when nothing
    // has the focus.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), first);
    QVERIFY(params->isAncestorOf(QApplication::focusWidget()));

    // A mounted disk has no host field, and type() fails on a null pointer.
    if (params->hostField())
        type(params->hostField(), QStringLiteral("me@box"));
    type(params->pathField(), disk);
    click(view.primaryButton());
    QTRY_VERIFY(view.primaryButton()->isEnabled());
    click(view.primaryButton());
    auto* confirm = pageOf<ConfirmationPage>(view);
    QVERIFY(confirm);
    // The confirmation page takes the focus to its name field, so the user can type a name at
    // once.
    QCOMPARE(QApplication::focusWidget(), confirm->nameField());
}

// Three details that strain the layout: a long message, a short one, and a host name of 180
// letters with no space or hyphen at which to break.
void TestTargetWizardView::aLoneProbeRowKeepsItsHeight_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::newRow("unreachable host")
        << BackendKind::macSSH << "SSH 连接"
        << "me@192.0.2.1 连不上或没配免密 — ssh: connect to host 192.0.2.1 port 22: "
           "Connection timed out";
    QTest::newRow("missing mount folder") << BackendKind::mountedVolume << "挂载点"
                                          << "/mnt/没有这个盘 不存在 — 网络盘可能掉线了";
    QTest::newRow("host name with no place to wrap")
        << BackendKind::nasSSH << "SSH 连接"
        << QStringLiteral("me@") + QString(180, QLatin1Char('n')) +
               QStringLiteral(".example 连不上或没配免密");
}

// With a single row the page has much height to spare. The row must not stretch into it, nor be
// squeezed below what its wrapped text needs.
void TestTargetWizardView::aLoneProbeRowKeepsItsHeight() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    ScriptedAppServices script;
    AppState state(script.services());
    ScriptedProbe probe({ScriptedProbe::check(title, CheckStatus::fail, detail)}, std::nullopt);
    TargetWizardView view(&state, std::nullopt, nullptr, probe.prober());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    click(view.findChild<KindCard*>(QStringLiteral("kind-") + BackendKinds::toString(kind)));
    click(view.primaryButton());
    auto* params = pageOf<ParameterPage>(view);
    if (params->hostField())
        type(params->hostField(), QStringLiteral("me@192.0.2.1"));
    type(params->pathField(), QStringLiteral("/mnt/没有这个盘"));
    click(view.primaryButton());
    auto* page = pageOf<ProbePage>(view);
    QTRY_VERIFY(page->verdictLabel());
    // The verdict arrives at the end of the run and may still move the rows, so the geometry is
    // read only after the layout has come to rest.
    WidgetTesting::settle();
    QCOMPARE(page->rows().size(), 1);
    ProbeRow* row = page->rows().first();
    // Wrapped text needs more height the narrower it gets, so the height is asked for at the row's
    // real width. sizeHint() alone knows nothing of that width and serves only for a row that
    // doesn't wrap.
    const int needed =
        row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
    QCOMPARE(row->height(), needed);
    // However long the detail, the row stays inside the page: it wraps, anywhere.
    const QWidget* viewport = row->window()->findChild<QScrollArea*>()->viewport();
    // Maps the point just past the row's last pixel into the viewport. A row starting at 0 with
    // the viewport's full width therefore ends exactly at that width, which is why the check
    // allows equality.
    const int rowRight = row->mapTo(viewport, QPoint(row->width(), 0)).x();
    QVERIFY2(
        rowRight <= viewport->width(),
        qPrintable(QStringLiteral("row ends at %1 of %2").arg(rowRight).arg(viewport->width())));

    // Icon and title both stand at the top of the row, under its padding of 8.
    QLabel* titleLabel = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (label->text() == title)
            titleLabel = label;
    }
    QVERIFY(titleLabel);
    const int titleTop = WidgetTesting::textRect(*titleLabel, *row).top();
    const int iconTop =
        row->findChild<SymbolView*>(QStringLiteral("status"))->mapTo(row, QPoint()).y();
    // One pixel of tolerance on each check: the title's text may start at 7 to 9, and the icon
    // within one pixel of wherever the title landed.
    QVERIFY2(qAbs(titleTop - 8) <= 1, qPrintable(QString::number(titleTop)));
    QVERIFY2(qAbs(iconTop - titleTop) <= 1,
             qPrintable(QStringLiteral("icon at %1, title at %2").arg(iconTop).arg(titleTop)));
}

// Empties the port, steps back, chooses another kind and expects 22 again, so an emptied port
// doesn't follow the user to the next kind.
void TestTargetWizardView::portComesBackWithACard() {
    ScriptedAppServices script;
    AppState state(script.services());
    // The ScriptedProbe is a temporary that ends with this statement. The test stays on the first
    // two pages and never starts a run; one that goes as far as the probe page keeps its probe in
    // a variable.
    TargetWizardView view(&state, std::nullopt, nullptr, ScriptedProbe({}, std::nullopt).prober());
    view.show();
    click(view.primaryButton());
    QLineEdit* port = pageOf<ParameterPage>(view)->portField();
    port->setFocus();
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(view.wizard()->port(), QString());
    click(view.backButton());
    click(view.findChild<KindCard*>(QStringLiteral("kind-windowsSSH")));
    click(view.primaryButton());
    // Asks for the page and its field anew. The port pointer taken earlier belongs to the page
    // from before the step back and isn't used again.
    QCOMPARE(pageOf<ParameterPage>(view)->portField()->text(), QStringLiteral("22"));
    QCOMPARE(pageOf<ParameterPage>(view)->pathField()->placeholderText(),
             QStringLiteral("D:\\Archive"));
}

void TestTargetWizardView::longValuesWrapThenCutInTheMiddle() {
    ScriptedAppServices script;
    AppState state(script.services());
    // No checks at all: the run ends without rows, and the sheet still lets the user go on.
    ScriptedProbe probe({}, std::nullopt);
    TargetWizardView view(&state, std::nullopt, nullptr, probe.prober());
    view.show();
    click(view.primaryButton());
    // 2 + 400 + 4 = 406 characters with no space, far more than two lines can hold. The distinct
    // start and end show which parts survive the cut.
    const QString longPath =
        QStringLiteral("~/") + QString(400, QLatin1Char('a')) + QStringLiteral("/end");
    type(pageOf<ParameterPage>(view)->hostField(), QStringLiteral("me@box"));
    type(pageOf<ParameterPage>(view)->pathField(), longPath);
    click(view.primaryButton());
    QTRY_VERIFY(view.primaryButton()->isEnabled());
    click(view.primaryButton());
    auto* confirm = pageOf<ConfirmationPage>(view);
    // The lines depend on the label's width, so they're read only once the layout has given it a
    // real one.
    QTRY_VERIFY(confirm->value("目录")->width() > 100);
    const QStringList lines = confirm->value("目录")->displayedLines();
    QCOMPARE(lines.size(), 2);
    // The lines are joined before the search, so it doesn't matter where the break falls or on
    // which line the ellipsis (U+2026) stands. Start and end must both remain, and the tooltip
    // keeps the full path.
    QVERIFY(lines.join(QString()).startsWith(QStringLiteral("~/aaa")));
    QVERIFY(lines.join(QString()).endsWith(QStringLiteral("aaa/end")));
    QVERIFY(lines.join(QString()).contains(QChar(0x2026)));
    QCOMPARE(confirm->value("目录")->toolTip(), longPath);
    QCOMPARE(confirm->value("主机")->displayedLines(), QStringList{"me@box"});
}

void TestTargetWizardView::copyingAGuideCommand() {
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardView view(&state, std::nullopt, nullptr, ScriptedProbe({}, std::nullopt).prober());
    view.show();
    click(view.findChild<KindCard*>(QStringLiteral("kind-windowsSSH")));
    click(view.primaryButton());
    auto* params = pageOf<ParameterPage>(view);
    // What the user typed never reaches a command.
    type(params->hostField(), QStringLiteral("me@evil; rm -rf ~"));
    // Index 4 is the fifth step, as the number in its title confirms. Inserting a guide step
    // before it shifts both.
    StepRow* row = params->guidePanel()->stepRows().at(4);
    QCOMPARE(row->step().title, QStringLiteral("5. 装上这台 Mac 的公钥"));
    // A known text goes in first, so the comparison below can't pass on something the clipboard
    // already held.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QVERIFY(!row->copied());
    click(row->copyButton());
    // Mind the two levels of escaping: \\\" in this literal is \" in the clipboard, and \\$ is \$.
    // The host in the command is the guide's own example, not the one typed above.
    const QString expected = QStringLiteral(
        "type $env:USERPROFILE\\.ssh\\id_ed25519.pub | ssh kerro@192.168.10.60 \"powershell -c "
        "\\\"Add-Content -Path \\$env:USERPROFILE\\.ssh\\authorized_keys -Value "
        "([Console]::In.ReadToEnd())\\\"\"");
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QVERIFY(row->copied());
    QCOMPARE(row->copyButton()->symbol(), QStringLiteral("checkmark"));
    QCOMPARE(row->copyButton()->color(), Theme::green());
    // The mark goes back by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!row->copied(), 5000);
    QCOMPARE(row->copyButton()->symbol(), QStringLiteral("doc.on.doc"));
    QCOMPARE(row->copyButton()->color(), Theme::secondary());
    // Only the mark on the button goes back; the copied command must still be in the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

void TestTargetWizardView::guideRows() {
    // Steps without a command have no box and no copy button.
    for (BackendKind kind : BackendKinds::all()) {
        GuidePanel panel(SetupGuide::guide(kind), QStringLiteral("me@box"));
        for (StepRow* row : panel.stepRows()) {
            // Compares presence in both directions: a command without a button fails, and so does
            // a button without a command. The same goes for the command's box below.
            QCOMPARE(row->copyButton() != nullptr, row->step().command.has_value());
            QCOMPARE(row->findChild<QLabel*>(QStringLiteral("command")) != nullptr,
                     row->step().command.has_value());
        }
        QStringList texts;
        for (QLabel* label : panel.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("怎么把对面配好")));
        QVERIFY(texts.contains(QStringLiteral("先确认")));
        // The panel has a heading of its own, so the guide's headline must not appear. The host
        // passed to the panel must not appear either; joining the labels lets one search cover
        // them all.
        QVERIFY(!texts.contains(SetupGuide::guide(kind).headline));
        QVERIFY(!texts.join(QString()).contains(QStringLiteral("me@box")));
    }
    QCOMPARE(StepRow::locationBadge(StepLocation::target), QStringLiteral("目标机器"));
    QCOMPARE(StepRow::locationBadge(StepLocation::thisMac), QStringLiteral("这台 Mac"));
    QCOMPARE(StepRow::locationBadge(StepLocation::any), QStringLiteral("任意"));

    // A guide without prerequisites or cautions leaves those blocks out.
    SetupGuide bare = SetupGuide::guide(BackendKind::macSSH);
    bare.prerequisites.clear();
    bare.cautions.clear();
    GuidePanel panel(bare, QString());
    QStringList texts;
    for (QLabel* label : panel.findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(!texts.contains(QStringLiteral("先确认")));
    // This heading is looked for among the ElidedLabel children, unlike the one above, which is
    // looked for among the plain labels.
    for (ElidedLabel* label : panel.findChildren<ElidedLabel*>())
        QVERIFY(label->text() != QStringLiteral("注意"));
}

// The test class has Q_OBJECT inside a .cpp file, so the code moc generates for it has to be
// included here, after the class definition; without it the program doesn't link.
ORVANE_TEST_GUI_MAIN(TestTargetWizardView)
#include "tst_targetwizardview.moc"
