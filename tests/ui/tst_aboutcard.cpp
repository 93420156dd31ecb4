#include <QApplication>

#include "LocalHttpServer.h"
#include "RecordedEvents.h"
#include "TestMain.h"
#include "TmpfsMount.h"
#include "WidgetTesting.h"

#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/MakerAddresses.h"
#include "telemetry/UpdateChecker.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Spinner.h"
#include "ui/common/SwitchButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/settings/AboutCard.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>

// Lets a response travel in a QVariant, which the test table's column and QFETCH need. It has to
// stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(LocalHttpServer::Response)

using WidgetTesting::child;

namespace {

using Response = LocalHttpServer::Response;

QByteArray feed(const QString& version, const QString& extra = {}) {
    return QStringLiteral("{\"version\":\"%1\",\"build\":1,\"url\":\"https://example.org/get\"%2}")
        .arg(version, extra)
        .toUtf8();
}

// Writes a header object on the first line and an empty body on the second. The timestamp is the
// current UTC time, which keeps the report inside the 72 hours that count as recent. The version
// ends up in the collected text, so a test can use it to smuggle in characters of its choice.
void writeReport(const QString& name, const QString& version = QStringLiteral("1.0")) {
    TempHome::instance()->writeFile(
        QStringLiteral("Library/Logs/DiagnosticReports/") + name,
        QStringLiteral("{\"app_name\":\"Orvane\",\"timestamp\":\"%1\",\"app_version\":\"%2\"}\n{}")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), version)
            .toUtf8());
}

// Removes the reports together with the record kept in the support folder. Tests reuse names such
// as Orvane-0.ips, so nothing remembered about one run's files may carry over to the next.
void clearReports() {
    QDir(CrashReporter::reportsDir()).removeRecursively();
    QFile::remove(CrashReporter::supportDir() + QStringLiteral("/crash-seen.json"));
}

// What the card asked of the desktop.
struct Desktop {
    QList<QUrl> opened;
    QString proposedName;
    QString message;
    QString answer; // the path the save dialog returns; empty is a cancel
    int dialogs = 0;

    // The returned callbacks hold a pointer to this object, so it must stay at the same address
    // and outlive whatever receives them.
    DesktopServices services() {
        DesktopServices result;
        result.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // Returns whatever path the test put into the answer beforehand; the count lets a test
        // prove that the dialog was asked for exactly once.
        result.chooseSaveFile = [this](QWidget*, const QString& name, const QString& text) {
            ++dialogs;
            proposedName = name;
            message = text;
            return answer;
        };
        return result;
    }
};

// A card on screen over a checker of its own; by default nothing listens at
// the checker's address, so no check is ever answered.
struct ShownCard {
    explicit ShownCard(const QUrl& feed = QUrl(QStringLiteral("http://127.0.0.1:9/")))
        : checker(feed) {
        // A child widget reports itself visible only once its window is shown, so the visibility
        // checks in the tests depend on this call.
        card.show();
    }

    // Declaration order matters: the card is built last, from the two members above it, and
    // destroyed first, so its reference to the checker and the callbacks into the desktop stay
    // valid for its whole life.
    Desktop desktop;
    UpdateChecker checker;
    AboutCard card{checker, desktop.services()};
};

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the test of the same name.
class TestAboutCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    // Runs before each test function and again before each data row, so no test may rely on state
    // left by an earlier one.
    void init() {
        WidgetTesting::failOnUnknownSymbols();
        clearReports();
        CrashReporter::setLastAbnormal(false);
        // The statistics test ends with recording switched off; without this, later tests would
        // start with the switch unchecked and their events dropped.
        Analytics::shared().setEnabled(true);
        UserDefaults::remove(QStringLiteral("analyticsEndpoint"));
    }

    void versionRow();
    void updateRow_data();
    void updateRow();
    void checkButtonWaitsForTheRunningCheck();
    void downloadOpensTheFeedsPage();
    void downloadStandsRightAfterTheNewVersion();
    void crashBanner_data();
    void crashBanner();
    void diagnosticsCoverUnseenOrRecentReports();
    void copyCountsUserPerceivedCharacters();
    void save_data();
    void save();
    void saveToAFullDisk();
    void mailCopiesAndOpensALinkWithTheSubject();
    void statisticsSwitch();
    void endpointIsAppliedOnlyOnReturnOrApply();
};

void TestAboutCard::versionRow() {
    ShownCard shown;
    AboutCard& card = shown.card;
    QCOMPARE(child<QLabel>(card, "versionText")->text(),
             UpdateChecker::currentVersion() + "  (build " +
                 QString::number(UpdateChecker::currentBuild()) + ")");
}

// Column names must match the QFETCH names in updateRow. Version 0.0.1 stands for a release older
// than the running one and 99.0 for a newer one; the build number is 1 in each feed.
void TestAboutCard::updateRow_data() {
    QTest::addColumn<bool>("check");
    QTest::addColumn<Response>("response");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol"); // empty: no symbol
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("notes"); // empty: no notes line

    // No check is made in this row, so the default response is queued but never requested.
    QTest::newRow("idle") << false << Response() << "官网直下分发 · 点右侧检查"
                          << "" << false << "";
    QTest::newRow("up to date") << true << Response::of(200, feed("0.0.1")) << "已是最新版本"
                                << "checkmark.circle.fill" << false << "";
    QTest::newRow("available without notes")
        << true << Response::of(200, feed("99.0")) << "发现新版本 99.0"
        << "arrow.down.circle.fill" << true << "";
    // An empty notes string must look the same as a feed without notes: the label stays hidden
    // instead of leaving a blank line.
    QTest::newRow("available with empty notes")
        << true << Response::of(200, feed("99.0", ",\"notes\":\"\"")) << "发现新版本 99.0"
        << "arrow.down.circle.fill" << true << "";
    // Notes come from the network: markup in them is shown as typed.
    QTest::newRow("available with notes")
        << true << Response::of(200, feed("99.1", ",\"notes\":\"修复 <b>扫描</b>\\n第二行\""))
        << "发现新版本 99.1"
        << "arrow.down.circle.fill" << true << "修复 <b>扫描</b>\n第二行";
    QTest::newRow("failed manual check")
        << true << Response::of(500) << "检查失败：服务器返回了无效的响应（HTTP 500）"
        << "exclamationmark.triangle.fill" << false << "";
}

void TestAboutCard::updateRow() {
    QFETCH(bool, check);
    QFETCH(Response, response);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(bool, download);
    QFETCH(QString, notes);

    // Declared before the card, so the server is still there when the checker is destroyed.
    LocalHttpServer server;
    server.enqueue(response);
    ShownCard shown(server.url(QStringLiteral("/feed.json")));
    AboutCard& card = shown.card;
    UpdateChecker& checker = shown.checker;
    auto* checkButton = child<QPushButton>(card, "checkUpdateButton");
    if (check) {
        checkButton->click();
        // Runs the event loop until the check ends. This relies on the click entering the checking
        // state at once; otherwise the condition would hold before the request had even started.
        QTRY_VERIFY(checker.state().kind != UpdateChecker::State::Kind::checking);
    }
    QCOMPARE(child<ElidedLabel>(card, "updateText")->text(), text);
    auto* symbolView = child<SymbolView>(card, "updateSymbol");
    QCOMPARE(symbolView->isVisible(), !symbol.isEmpty());
    if (!symbol.isEmpty())
        QCOMPARE(symbolView->symbol(), symbol);
    QVERIFY(!child<Spinner>(card, "updateSpinner")->isVisible());
    QVERIFY(checkButton->isEnabled());
    QCOMPARE(child<QPushButton>(card, "downloadButton")->isVisible(), download);
    auto* notesLabel = child<QLabel>(card, "releaseNotes");
    QCOMPARE(notesLabel->isVisible(), !notes.isEmpty());
    if (!notes.isEmpty()) {
        QCOMPARE(notesLabel->text(), notes);
        // The label's text reads back the same in either format, so only this proves that `<b>` is
        // not rendered: a QLabel left on automatic detection would treat it as rich text.
        QCOMPARE(notesLabel->textFormat(), Qt::PlainText);
    }
}

void TestAboutCard::checkButtonWaitsForTheRunningCheck() {
    LocalHttpServer server;
    Response slow = Response::of(200, feed("0.0.1"));
    // Long enough for the checks on the running state to finish before the reply, yet well under
    // the five seconds that QTRY_COMPARE waits by default.
    slow.delayMs = 1500;
    server.enqueue(slow);
    ShownCard shown(server.url(QStringLiteral("/feed.json")));
    AboutCard& card = shown.card;
    auto* checkButton = child<QPushButton>(card, "checkUpdateButton");
    checkButton->click();
    // No event loop runs between the click and this line, so the card has to switch to its busy
    // look synchronously.
    QCOMPARE(child<ElidedLabel>(card, "updateText")->text(), "正在检查更新…");
    QVERIFY(child<Spinner>(card, "updateSpinner")->isVisible());
    QVERIFY(!child<SymbolView>(card, "updateSymbol")->isVisible());
    QVERIFY(!checkButton->isEnabled());
    QTRY_COMPARE(child<ElidedLabel>(card, "updateText")->text(), "已是最新版本");
    QVERIFY(checkButton->isEnabled());
    QVERIFY(!child<Spinner>(card, "updateSpinner")->isVisible());
    QCOMPARE(server.requestCount(), 1);
}

void TestAboutCard::downloadOpensTheFeedsPage() {
    LocalHttpServer server;
    server.enqueue(Response::of(200, feed("99.0")));
    ShownCard shown(server.url(QStringLiteral("/feed.json")));
    AboutCard& card = shown.card;
    QList<QUrl> opened;
    // The download button opens its page through the checker, not through the card's desktop
    // services, so the recorder is installed there.
    shown.checker.setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    child<QPushButton>(card, "checkUpdateButton")->click();
    QTRY_VERIFY(child<QPushButton>(card, "downloadButton")->isVisible());
    child<QPushButton>(card, "downloadButton")->click();
    // The address comes from the feed's url field, as written by feed().
    QCOMPARE(opened, QList<QUrl>{QUrl("https://example.org/get")});
}

void TestAboutCard::downloadStandsRightAfterTheNewVersion() {
    LocalHttpServer server;
    server.enqueue(Response::of(200, feed("99.0")));
    ShownCard shown(server.url(QStringLiteral("/feed.json")));
    AboutCard& card = shown.card;
    // As wide as the settings screen gives it in the smallest window.
    card.resize(700, card.height());
    auto* check = child<QPushButton>(card, "checkUpdateButton");
    check->click();
    auto* download = child<QPushButton>(card, "downloadButton");
    QTRY_VERIFY(download->isVisible());
    // The button becoming visible does not mean the row has its final geometry; positions are
    // measured only after this.
    WidgetTesting::settle();

    // Confirms that the card accepted the width; a larger minimum size would have widened it and
    // made the measurements below meaningless.
    QCOMPARE(card.width(), 700);
    auto* text = child<ElidedLabel>(card, "updateText");
    // Compares the text as drawn, since a shortened one would end elsewhere than the full text
    // measured next.
    QCOMPARE(text->displayedText(), "发现新版本 99.0");
    // The row's spacing after the end of the text, however wide the row.
    const int textEnd = text->x() + text->fontMetrics().horizontalAdvance(text->text());
    // Measured from the end of the glyphs, not from the label's right edge. With the text at x 40
    // and 110 wide, the end is 150, so a button at 158 or 159 passes and one at 160 fails.
    const int gap = download->x() - textEnd;
    QVERIFY2(gap >= 8 && gap <= 9, qPrintable(QString::number(gap)));
    // Requires more than 8 pixels before the check button: a download button ending at 300 needs
    // its neighbour at 309 or later.
    QVERIFY(download->x() + download->width() + 8 < check->x());
}

void TestAboutCard::crashBanner_data() {
    QTest::addColumn<bool>("abnormal");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QString>("text"); // empty: no banner

    QTest::newRow("nothing to report") << false << 0 << "";
    QTest::newRow("abnormal end") << true << 0 << "上次没有正常退出，点右侧把现场带上";
    QTest::newRow("abnormal end wins over reports")
        << true << 2 << "上次没有正常退出，点右侧把现场带上";
    QTest::newRow("two new reports") << false << 2 << "检测到 2 份崩溃报告";
}

// Reports and the abnormal flag are set before the card is built, and the card is examined with no
// refresh in between. The row without a banner stops after the visibility check.
void TestAboutCard::crashBanner() {
    QFETCH(bool, abnormal);
    QFETCH(int, reports);
    QFETCH(QString, text);
    CrashReporter::setLastAbnormal(abnormal);
    for (int i = 0; i < reports; ++i)
        writeReport(QStringLiteral("Orvane-%1.ips").arg(i));
    // A report already seen is not counted.
    writeReport(QStringLiteral("Orvane-seen.ips"));
    // Only the file name is filled in, which is enough for the report to be recognised as seen;
    // the row with 0 reports would otherwise count 1.
    CrashReporter::markSeen({CrashReporter::CrashSummary{"Orvane-seen.ips", {}, {}, {}, {}, {}}});

    ShownCard shown;
    AboutCard& card = shown.card;
    QCOMPARE(card.crashes().size(), reports);
    auto* banner = child<QWidget>(card, "crashBanner");
    QCOMPARE(banner->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(child<QLabel>(card, "crashText")->text(), text);
        child<QPushButton>(card, "bannerCopyButton")->click();
        // Without unseen reports the text covers the recent one already seen.
        const QString copied = QGuiApplication::clipboard()->text();
        // With the seen report always on disk, the abnormal row without new reports expects 1,
        // while the rows with two new ones expect 2 and leave the seen one out.
        QVERIFY2(copied.contains(
                     QStringLiteral("--- 崩溃报告：%1 条 ---").arg(reports > 0 ? reports : 1)),
                 qPrintable(copied));
    }
}

void TestAboutCard::diagnosticsCoverUnseenOrRecentReports() {
    for (int i = 0; i < 4; ++i)
        writeReport(QStringLiteral("Orvane-old%1.ips").arg(i));
    // Marks the four old reports as seen before the new one exists, so exactly one is left unseen
    // for the first card.
    CrashReporter::markSeen(CrashReporter::newReports());
    writeReport(QStringLiteral("Orvane-new.ips"));

    {
        const ShownCard shown;
        const QString text = shown.card.collectText();
        QVERIFY2(text.contains("--- 崩溃报告：1 条 ---"), qPrintable(text));
        QVERIFY(text.contains("[Orvane-new.ips]"));
    }
    // Now all five reports are seen, which makes the next card fall back to recent ones and cut
    // them to three.
    CrashReporter::markSeen(CrashReporter::newReports());
    const ShownCard shown;
    const AboutCard& card = shown.card;
    QVERIFY(card.crashes().isEmpty());
    // The recent reports of the last 72 hours, at most three.
    const QString text = card.collectText();
    QVERIFY2(text.contains("--- 崩溃报告：3 条 ---"), qPrintable(text));
}

void TestAboutCard::copyCountsUserPerceivedCharacters() {
    // A family emoji: eight UTF-16 code units, one character.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80"
                                             "\x8D\xF0\x9F\x91\xA7");
    // Three emoji of two code units each plus two joiners of one unit: 3 × 2 + 2 = 8.
    QCOMPARE(family.size(), 8);
    // The version field carries the emoji into the collected text, where it must appear exactly
    // once for the count below to hold.
    writeReport(QStringLiteral("Orvane-emoji.ips"), QStringLiteral("1.0") + family);
    ShownCard shown;
    AboutCard& card = shown.card;
    RecordedEvents events;
    events.mark();
    child<QPushButton>(card, "copyDiagnosticsButton")->click();

    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.contains(family));
    QVERIFY(copied.startsWith("=== 澄帆盘舟 诊断包 ==="));
    // The emoji takes 8 units but counts as 1 character, hence 7 less than the string's size: 500
    // units would be announced as 493.
    const QString hint =
        "已复制 " + QString::number(copied.size() - 7) + " 字，粘贴到微信或邮件即可";
    QCOMPARE(card.hint(), hint);
    auto* hintLabel = child<ElidedLabel>(card, "hintText");
    QVERIFY(hintLabel->isVisible());
    QCOMPARE(hintLabel->text(), hint);
    QCOMPARE(events.sinceMark(), QStringList{"diag_export {via=clipboard}"});
}

void TestAboutCard::save_data() {
    QTest::addColumn<QString>("answer"); // relative to a temp folder; "" cancels
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("saved") << "诊断.txt"
                           << "已保存到 诊断.txt" << QStringList{"diag_export {via=file}"};
    QTest::newRow("cancelled") << ""
                               << "" << QStringList();
    // Told in Chinese, as every other failure.
    QTest::newRow("folder missing") << "no/such/folder/诊断.txt"
                                    << "保存失败：文件夹“folder”不存在。" << QStringList();
}

void TestAboutCard::save() {
    QFETCH(QString, answer);
    QFETCH(QString, hint);
    QFETCH(QStringList, events);
    QTemporaryDir folder;
    ShownCard shown;
    Desktop& desktop = shown.desktop;
    // An empty answer must stay empty to mean a cancel; joined to the folder it would become a
    // path.
    desktop.answer = answer.isEmpty() ? QString() : folder.filePath(answer);
    AboutCard& card = shown.card;
    RecordedEvents log;
    log.mark();
    child<QPushButton>(card, "exportButton")->click();

    QCOMPARE(desktop.dialogs, 1);
    QVERIFY2(QRegularExpression("^Orvane-诊断-\\d{8}-\\d{4}\\.txt$")
                 .match(desktop.proposedName)
                 .hasMatch(),
             qPrintable(desktop.proposedName));
    QCOMPARE(desktop.message, "诊断信息不含任何文件内容，只有崩溃栈与操作记录");
    QCOMPARE(card.hint(), hint);
    QCOMPARE(log.sinceMark(), events);
    // Only the saved row expects an event, so a non-empty list also tells that a file must exist.
    if (!events.isEmpty()) {
        QFile saved(desktop.answer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY(text.startsWith("=== 澄帆盘舟 诊断包 ==="));
        // Reports were cleared before this row, so the section has to say there are none.
        QVERIFY(text.contains("--- 崩溃报告：无 ---"));
    }
}

void TestAboutCard::saveToAFullDisk() {
    TmpfsMount disk;
    // Mounting may not be possible on every machine; the test is then skipped with the reason
    // rather than failed.
    if (!disk.mount(QStringLiteral("64k")))
        QSKIP(qPrintable(disk.reason()));
    QVERIFY(disk.fillUp());
    ShownCard shown;
    shown.desktop.answer = disk.path() + "/诊断.txt";
    RecordedEvents log;
    log.mark();
    child<QPushButton>(shown.card, "exportButton")->click();
    QCOMPARE(shown.card.hint(), "保存失败：写入文件时出错，磁盘可能已满。");
    QCOMPARE(log.sinceMark(), QStringList());
    // A failed save must not leave an empty or truncated file behind.
    QVERIFY(!QFile::exists(shown.desktop.answer));
}

void TestAboutCard::mailCopiesAndOpensALinkWithTheSubject() {
    // Replaces whatever an earlier test copied, since an old diagnostic text would satisfy the
    // check below without the button doing anything.
    QGuiApplication::clipboard()->setText("something else");
    ShownCard shown;
    AboutCard& card = shown.card;
    const Desktop& desktop = shown.desktop;
    RecordedEvents events;
    events.mark();
    child<QPushButton>(card, "mailButton")->click();

    // The whole list is compared, so copying by way of mail must not also record a diag_export
    // event.
    QCOMPARE(events.sinceMark(), QStringList{"feedback_open"});
    QVERIFY(QGuiApplication::clipboard()->text().startsWith("=== 澄帆盘舟 诊断包 ==="));
    QCOMPARE(desktop.opened.size(), 1);
    const QUrl url = desktop.opened.constFirst();
    QCOMPARE(url.scheme(), "mailto");
    QCOMPARE(url.path(), QString::fromLatin1(MakerAddresses::kFeedback));
    const QString subject = "盘舟反馈 · " + UpdateChecker::currentVersion() + "  (build " +
                            QString::number(UpdateChecker::currentBuild()) + ")";
    QCOMPARE(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded), subject);
    // Spaces travel as %20: a mail program would show a "+" as it is.
    const QByteArray encoded = url.toEncoded();
    QVERIFY2(encoded.startsWith(QByteArray("mailto:") + MakerAddresses::kFeedback +
                                "?subject=%E7%9B%98%E8%88%9F%E5%8F%8D%E9%A6%88%20%C2%B7%20"),
             encoded.constData());
    QVERIFY(!encoded.contains('+') && !encoded.contains(' '));
    QCOMPARE(card.hint(), "诊断信息已复制，邮件里按 ⌘V 贴上即可");
}

void TestAboutCard::statisticsSwitch() {
    // Held by pointer so that a second card can replace the first within the test.
    auto shown = std::make_unique<ShownCard>();
    auto* toggle = child<SwitchButton>(shown->card, "analyticsSwitch");
    QVERIFY(toggle->isChecked());

    RecordedEvents events;
    events.mark();
    toggle->click();
    QVERIFY(!Analytics::shared().isEnabled());
    Analytics::shared().track("while_off");
    toggle->click();
    QVERIFY(Analytics::shared().isEnabled());
    // Covers two things at once: the event tracked while off is dropped, and flipping the switch
    // records nothing itself.
    QCOMPARE(events.sinceMark(), QStringList());

    // A card made afresh reads the switch from the recorder.
    toggle->click();
    // The new card is built before the old one is destroyed. The toggle pointer belongs to the old
    // card and is dead afterwards, so the switch is looked up again.
    shown = std::make_unique<ShownCard>();
    QVERIFY(!child<SwitchButton>(shown->card, "analyticsSwitch")->isChecked());
}

void TestAboutCard::endpointIsAppliedOnlyOnReturnOrApply() {
    // Stored before the card is built, so that the field can be expected to show it once the
    // section is opened.
    UserDefaults::setValue(QStringLiteral("analyticsEndpoint"),
                           QStringLiteral("http://127.0.0.1:9/a"));
    ShownCard shown;
    AboutCard& card = shown.card;
    auto* advanced = child<QPushButton>(card, "advancedButton");
    auto* section = child<QWidget>(card, "endpointSection");
    auto* field = child<QLineEdit>(card, "endpointField");
    QCOMPARE(advanced->text(), "上报设置");
    QVERIFY(!section->isVisible());
    advanced->click();
    QCOMPARE(advanced->text(), "收起");
    QVERIFY(section->isVisible());
    QCOMPARE(field->text(), "http://127.0.0.1:9/a");
    QCOMPARE(field->placeholderText(), "留空 = 只存本地，不联网");

    // The fallback word keeps a missing setting distinguishable from one stored as an empty
    // string.
    const auto stored = [] { return UserDefaults::text("analyticsEndpoint").value_or("absent"); };
    field->clear();
    QTest::keyClicks(field, "  http://127.0.0.1:9/b");
    // Inserted directly because a Tab key press would normally move the focus instead of typing a
    // character.
    field->insert("\t");
    QCOMPARE(stored(), "http://127.0.0.1:9/a");
    QTest::keyClick(field, Qt::Key_Return);
    // The stored value is trimmed at both ends, while the field keeps the text exactly as typed.
    QCOMPARE(stored(), "http://127.0.0.1:9/b");
    QCOMPARE(field->text(), "  http://127.0.0.1:9/b\t");

    field->setText("http://127.0.0.1:9/c ");
    // Folding the section neither applies the edit nor throws it away: the setting stays at /b,
    // and the field still holds /c with its trailing space when unfolded.
    advanced->click();
    QVERIFY(!section->isVisible());
    QCOMPARE(stored(), "http://127.0.0.1:9/b");
    advanced->click();
    QCOMPARE(field->text(), "http://127.0.0.1:9/c ");
    child<QPushButton>(card, "applyEndpointButton")->click();
    QCOMPARE(stored(), "http://127.0.0.1:9/c");
    // The recorder is shared by the process, and init() removes only the stored setting, so the
    // endpoint applied here is cleared by hand.
    Analytics::shared().setEndpoint(QString());
}

// Supplies main() for this test program. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
ORVANE_TEST_GUI_MAIN(TestAboutCard)
#include "tst_aboutcard.moc"
