/*
 * Lays out the version, update, feedback, crash and statistics rows of one card and keeps the
 * changing ones current. Update progress arrives through the checker's stateChanged signal and is
 * drawn by refreshUpdate(), while crash reports are read again each time the card is shown and
 * drawn by refreshCrashes(). Copying, exporting and mailing all take their text from
 * collectText(), which prefers the reports found at the last show. These actions give their
 * feedback through the single hint line under the feedback row, where each message replaces the
 * one before.
 */
#include "ui/settings/AboutCard.h"

#include "platform/Clock.h"
#include "platform/ReplaceFile.h"
#include "platform/TextUnits.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/MakerAddresses.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Layouts.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/Spinner.h"
#include "ui/common/SwitchButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// These two limits apply only to the fallback in collectText(): reports of the last three days,
// and no more than three of them.
constexpr int kRecentHours = 72;
constexpr int kRecentLimit = 3;

QPushButton* button(const QString& text, Theme::ControlSize size, const char* name,
                    const QString& symbol = QString()) {
    QPushButton* result = Theme::button(text, size, symbol);
    result->setObjectName(QLatin1String(name));
    return result;
}

// Replaces whatever the user had copied before, so it should run only in answer to a click.
void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

// The updater is kept as a reference and not owned, so it has to outlive the card.
AboutCard::AboutCard(UpdateChecker& updater, DesktopServices desktop, QWidget* parent)
    : QWidget(parent), m_updater(updater), m_desktop(std::move(desktop)) {
    auto* about = Layouts::row(8);
    about->addWidget(Theme::label(QStringLiteral("关于"), Theme::headline(), Theme::primary()));
    auto* badge = new CapsuleLabel;
    badge->setText(QStringLiteral("内测版"));
    badge->setFont(Theme::font(9));
    badge->setColor(Theme::secondary());
    // The fill is the primary colour at 6 %, drawn through the secondary text colour.
    badge->setFillOpacity(0.06 * Theme::primary().alphaF() / Theme::secondary().alphaF());
    badge->setPadding(5, 1);
    about->addWidget(badge);
    about->addStretch(1);
    QLabel* version =
        Theme::label(versionText(), Theme::font(11, QFont::Normal, Theme::Design::monospaced),
                     Theme::secondary());
    version->setObjectName(QStringLiteral("versionText"));
    about->addWidget(version);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addLayout(about);
    column->addWidget(buildUpdateRow());
    m_notes = Theme::label(QString(), Theme::font(10), Theme::secondary());
    m_notes->setObjectName(QStringLiteral("releaseNotes"));
    m_notes->setWordWrap(true);
    column->addWidget(m_notes);
    column->addWidget(Theme::divider());
    column->addWidget(buildFeedbackRow());
    m_hintLabel = new ElidedLabel;
    m_hintLabel->setObjectName(QStringLiteral("hintText"));
    m_hintLabel->setMaximumLineCount(2);
    Theme::setText(m_hintLabel, Theme::font(10), Theme::secondary());
    // Hidden until setHint() has something to say, so an empty line takes no room in the column.
    m_hintLabel->hide();
    column->addWidget(m_hintLabel);
    column->addWidget(buildCrashBanner());
    column->addWidget(Theme::divider());
    column->addWidget(buildStatisticsRow());
    column->addWidget(buildEndpointSection());

    auto* card = new Card(column);
    card->setObjectName(QStringLiteral("aboutCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);

    connect(&m_updater, &UpdateChecker::stateChanged, this, &AboutCard::refreshUpdate);
    // Signals only report later changes, so the state the checker is already in has to be drawn
    // once by hand. This must follow the building of both the update row and m_notes, as
    // refreshUpdate() writes to them.
    refreshUpdate();
    // No reports have been read yet at this point, so the banner can appear here only because of
    // an abnormal last exit. showEvent() adds the reports.
    refreshCrashes();
}

// Creates spinner, symbol and download button together; refreshUpdate() decides which of them are
// visible, so no state has to build or delete widgets.
QWidget* AboutCard::buildUpdateRow() {
    m_updateSymbol = new SymbolView(QStringLiteral("checkmark.circle.fill"), Theme::green(), 10);
    m_updateSymbol->setObjectName(QStringLiteral("updateSymbol"));
    m_updateSpinner = new Spinner(10);
    m_updateSpinner->setObjectName(QStringLiteral("updateSpinner"));
    m_updateText = new ElidedLabel;
    m_updateText->setObjectName(QStringLiteral("updateText"));
    m_updateText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_download = button(QStringLiteral("下载"), Theme::ControlSize::mini, "downloadButton");
    connect(m_download, &QPushButton::clicked, this, [this] { m_updater.openDownload(); });
    m_check = button(QStringLiteral("检查更新"), Theme::ControlSize::small, "checkUpdateButton");
    connect(m_check, &QPushButton::clicked, this, [this] { m_updater.check(true); });

    auto* layout = Layouts::row(8);
    layout->addWidget(m_updateSpinner);
    layout->addWidget(m_updateSymbol);
    // The text takes only its own width, so "下载" follows it; a long failure
    // text still gives way and is cut.
    layout->addWidget(m_updateText);
    layout->addWidget(m_download);
    layout->addStretch(1);
    layout->addWidget(m_check);
    return Layouts::wrap(layout);
}

// The three buttons send the same diagnostics by different routes: clipboard, file, or clipboard
// plus a mail draft.
QWidget* AboutCard::buildFeedbackRow() {
    auto* layout = Layouts::row(8);
    layout->addWidget(
        Theme::label(QStringLiteral("反馈"), Theme::font(12, QFont::Medium), Theme::primary()));
    auto* caption = new ElidedLabel(QStringLiteral("带上版本与最近操作，省掉来回问"));
    Theme::setText(caption, Theme::font(10), Theme::tertiary());
    layout->addWidget(caption, 1);
    QPushButton* copy = button(QStringLiteral("复制诊断"), Theme::ControlSize::small,
                               "copyDiagnosticsButton", QStringLiteral("doc.on.doc"));
    copy->setToolTip(QStringLiteral("复制到剪贴板，直接粘给我们"));
    connect(copy, &QPushButton::clicked, this, &AboutCard::copyDiagnostics);
    QPushButton* save = button(QStringLiteral("导出"), Theme::ControlSize::small, "exportButton",
                               QStringLiteral("square.and.arrow.up"));
    connect(save, &QPushButton::clicked, this, &AboutCard::saveDiagnostics);
    QPushButton* mail = button(QStringLiteral("写邮件"), Theme::ControlSize::small, "mailButton",
                               QStringLiteral("envelope"));
    connect(mail, &QPushButton::clicked, this, [this] {
        // Recorded whether or not the mail opens.
        Analytics::shared().track(QStringLiteral("feedback_open"));
        openMail();
    });
    layout->addWidget(copy);
    layout->addWidget(save);
    layout->addWidget(mail);
    return Layouts::wrap(layout);
}

// The banner's button runs the same copyDiagnostics() as the feedback row, so its confirmation
// also shows up in the shared hint line. Text and visibility are left to refreshCrashes().
QWidget* AboutCard::buildCrashBanner() {
    m_banner = new RoundedPanel(Theme::withOpacity(Theme::orange(), 0.08), 7);
    m_banner->setObjectName(QStringLiteral("crashBanner"));
    auto* layout = Layouts::row(8);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.octagon.fill"), Theme::orange(), 10));
    m_bannerText = Theme::label(QString(), Theme::font(11), Theme::secondary());
    m_bannerText->setObjectName(QStringLiteral("crashText"));
    layout->addWidget(m_bannerText);
    layout->addStretch(1);
    QPushButton* copy =
        button(QStringLiteral("复制诊断"), Theme::ControlSize::mini, "bannerCopyButton");
    connect(copy, &QPushButton::clicked, this, &AboutCard::copyDiagnostics);
    layout->addWidget(copy);
    m_banner->setLayout(layout);
    return m_banner;
}

QWidget* AboutCard::buildStatisticsRow() {
    auto* layout = Layouts::row(8);
    layout->addWidget(
        Theme::label(QStringLiteral("匿名使用统计"), Theme::font(11), Theme::primary()));
    m_analytics = new SwitchButton(SwitchButton::Size::mini);
    m_analytics->setObjectName(QStringLiteral("analyticsSwitch"));
    // Set before connecting, so showing the stored choice isn't taken for a decision by the user
    // and written back.
    m_analytics->setChecked(Analytics::shared().isEnabled());
    connect(m_analytics, &SwitchButton::toggled, this,
            [](bool on) { Analytics::shared().setEnabled(on); });
    layout->addWidget(m_analytics);
    auto* caption = new ElidedLabel(QStringLiteral("只记功能使用次数与耗时区间，不含文件名和路径"));
    Theme::setText(caption, Theme::font(10), Theme::tertiary());
    layout->addWidget(caption, 1);
    m_advanced = button(QStringLiteral("上报设置"), Theme::ControlSize::mini, "advancedButton");
    // The button's text names what the next click does, so flag, text and visibility have to
    // change together. m_endpointSection is created by the builder that runs after this one, which
    // is fine because the pointer is read only on a click.
    connect(m_advanced, &QPushButton::clicked, this, [this] {
        m_showAdvanced = !m_showAdvanced;
        m_advanced->setText(m_showAdvanced ? QStringLiteral("收起") : QStringLiteral("上报设置"));
        m_endpointSection->setVisible(m_showAdvanced);
    });
    layout->addWidget(m_advanced);
    return Layouts::wrap(layout);
}

QWidget* AboutCard::buildEndpointSection() {
    auto* field = Layouts::row(6);
    QLabel* label = Theme::label(QStringLiteral("上报地址"), Theme::font(10), Theme::secondary());
    label->setFixedWidth(56);
    field->addWidget(label);
    // With no stored address the field is empty and shows the placeholder. Edits have no effect
    // until Return or the apply button calls applyEndpoint().
    m_endpoint =
        new QLineEdit(UserDefaults::text(QStringLiteral("analyticsEndpoint")).value_or(QString()));
    m_endpoint->setObjectName(QStringLiteral("endpointField"));
    m_endpoint->setPlaceholderText(QStringLiteral("留空 = 只存本地，不联网"));
    m_endpoint->setFont(Theme::font(10, QFont::Normal, Theme::Design::monospaced));
    connect(m_endpoint, &QLineEdit::returnPressed, this, &AboutCard::applyEndpoint);
    field->addWidget(m_endpoint, 1);
    QPushButton* apply =
        button(QStringLiteral("应用"), Theme::ControlSize::mini, "applyEndpointButton");
    connect(apply, &QPushButton::clicked, this, &AboutCard::applyEndpoint);
    field->addWidget(apply);

    QLabel* explanation = Theme::label(
        QStringLiteral("留空时事件只写本机文件（保留 14 天），不发任何网络请求。填上地址后按 POST "
                       "JSON 批量上报，字段：{app, events:[{name,ts,props}]}。"),
        Theme::font(9), Theme::tertiary());
    explanation->setWordWrap(true);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(6);
    column->addLayout(field);
    column->addWidget(explanation);
    m_endpointSection = Layouts::wrap(column);
    m_endpointSection->setObjectName(QStringLiteral("endpointSection"));
    // The starting visibility has to agree with m_showAdvanced, or the first click on the toggle
    // would seem to do nothing.
    m_endpointSection->hide();
    return m_endpointSection;
}

// Used for both the card and the mail subject, so the two can't differ. Version 1.2.0 with build
// 34 gives "1.2.0  (build 34)", with two spaces before the bracket.
QString AboutCard::versionText() {
    return UpdateChecker::currentVersion() + QStringLiteral("  (build ") +
           QString::number(UpdateChecker::currentBuild()) + QLatin1Char(')');
}

// Puts just the subject into the link. The diagnostics travel by clipboard instead, which keeps
// the link short however long the text is.
QUrl AboutCard::feedbackMailUrl() {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QLatin1String(MakerAddresses::kFeedback));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("盘舟反馈 · ") + versionText());
    url.setQuery(query);
    return url;
}

// If the last show found no new reports, recent ones are looked up now, so the diagnostics can
// still contain a crash the banner no longer mentions. With reports in m_crashes, those are used
// and the two limits don't apply.
QString AboutCard::collectText() const {
    const QList<CrashReporter::CrashSummary> crashes =
        m_crashes.isEmpty() ? CrashReporter::recentReports(kRecentHours, kRecentLimit) : m_crashes;
    return CrashReporter::buildDiagnostics(crashes).text;
}

void AboutCard::copyDiagnostics() {
    const QString text = collectText();
    putOnClipboard(text);
    // Counted with the helper because QString::size() counts UTF-16 units, by which a single emoji
    // can count as two or more.
    setHint(QStringLiteral("已复制 ") + QString::number(TextUnits::characterCount(text)) +
            QStringLiteral(" 字，粘贴到微信或邮件即可"));
    // The event records only the route taken, never the diagnostic text; the export to a file does
    // the same.
    Analytics::shared().track(QStringLiteral("diag_export"),
                              {{QStringLiteral("via"), QStringLiteral("clipboard")}});
}

void AboutCard::saveDiagnostics() {
    // Collected before the dialog opens, so the file describes the moment of the click however
    // long the user takes to choose a place.
    const QString text = collectText();
    // The local time makes the suggested name easy to recognise: a save at 14:07 ends in
    // "-1407.txt". Minutes are the finest part, so two exports within the same minute are offered
    // the same name.
    const QString name = QStringLiteral("Orvane-诊断-") +
                         Clock::now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
                         QStringLiteral(".txt");
    const QString path = m_desktop.chooseSaveFile(
        this, name, QStringLiteral("诊断信息不含任何文件内容，只有崩溃栈与操作记录"));
    // An empty path means the dialog was cancelled. That is no failure, so the previous hint stays
    // and no event is recorded.
    if (path.isEmpty())
        return;
    const ReplaceFile::Result saved =
        ReplaceFile::write(path, text.toUtf8(), ReplaceFile::Links::followed);
    // Only a successful write counts as an export. The hint names the file without its folder,
    // which keeps it short enough for the line.
    if (saved) {
        setHint(QStringLiteral("已保存到 ") + QFileInfo(path).fileName());
        Analytics::shared().track(QStringLiteral("diag_export"),
                                  {{QStringLiteral("via"), QStringLiteral("file")}});
        return;
    }
    setHint(QStringLiteral("保存失败：") + saved.error);
}

void AboutCard::openMail() {
    // Copied before the mail program opens and takes the focus, so the text is ready to paste as
    // soon as the draft appears.
    putOnClipboard(collectText());
    const QUrl url = feedbackMailUrl();
    if (!url.isValid())
        return;
    m_desktop.openUrl(url);
    setHint(QStringLiteral("诊断信息已复制，邮件里按 ⌘V 贴上即可"));
}

// An empty hint hides the label instead of leaving a blank line. Go through here rather than
// setting the label directly, or m_hint and the visible text would drift apart.
void AboutCard::setHint(const QString& hint) {
    m_hint = hint;
    m_hintLabel->setText(hint);
    m_hintLabel->setVisible(!hint.isEmpty());
}

void AboutCard::applyEndpoint() {
    Analytics::shared().setEndpoint(m_endpoint->text());
}

void AboutCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the minimised state is not the card being shown.
    if (event->spontaneous())
        return;
    // Read on each real show and not once in the constructor, so crashes that happened since are
    // noticed. The list is stored first because refreshCrashes() and collectText() both read it.
    m_crashes = CrashReporter::newReports();
    refreshCrashes();
}

// Sets every part of the row for every state, so nothing from the previous state is left over,
// whatever order the states come in.
void AboutCard::refreshUpdate() {
    using Kind = UpdateChecker::State::Kind;
    const UpdateChecker::State state = m_updater.state();
    // An empty symbol name means no symbol: the widget is hidden and its last picture and colour
    // are kept unchanged. The idle and checking states use this, so the symbol never appears
    // beside the spinner.
    const auto show = [this](const QString& symbol, const QColor& symbolColor, const QString& text,
                             const QFont& font, const QColor& color) {
        m_updateSymbol->setVisible(!symbol.isEmpty());
        if (!symbol.isEmpty()) {
            m_updateSymbol->setSymbol(symbol);
            m_updateSymbol->setColor(symbolColor);
        }
        m_updateText->setText(text);
        Theme::setText(m_updateText, font, color);
    };
    m_updateSpinner->setVisible(state.kind == Kind::checking);
    m_download->setVisible(state.kind == Kind::available);
    // Disabled during a check so that a second one can't be started from here before the first has
    // ended.
    m_check->setEnabled(state.kind != Kind::checking);
    // There is no default branch, which lets compilers that check enum switches point out a state
    // added later without a text.
    switch (state.kind) {
    case Kind::idle:
        show(QString(), QColor(), QStringLiteral("官网直下分发 · 点右侧检查"), Theme::font(11),
             Theme::tertiary());
        break;
    case Kind::checking:
        show(QString(), QColor(), QStringLiteral("正在检查更新…"), Theme::font(11),
             Theme::secondary());
        break;
    case Kind::upToDate:
        show(QStringLiteral("checkmark.circle.fill"), Theme::green(),
             QStringLiteral("已是最新版本"), Theme::font(11), Theme::secondary());
        break;
    case Kind::available:
        show(QStringLiteral("arrow.down.circle.fill"), Theme::orange(),
             QStringLiteral("发现新版本 ") + state.info.version, Theme::font(11, QFont::Medium),
             Theme::primary());
        break;
    case Kind::failed:
        show(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange(),
             QStringLiteral("检查失败：") + state.message, Theme::font(11), Theme::secondary());
        break;
    }
    // Notes belong only to an available update. Any other state yields an empty string, which
    // clears and hides notes shown earlier, and so does an update that comes without notes.
    const QString notes =
        state.kind == Kind::available ? state.info.notes.value_or(QString()) : QString();
    m_notes->setText(notes);
    m_notes->setVisible(!notes.isEmpty());
}

void AboutCard::refreshCrashes() {
    const bool abnormal = CrashReporter::lastAbnormal();
    // Either sign is enough: a process that was killed may leave no report, and a report may exist
    // although the last run ended normally.
    m_banner->setVisible(abnormal || !m_crashes.isEmpty());
    // The abnormal exit takes precedence, so the count appears only after a normal one: two
    // reports then give "检测到 2 份崩溃报告". With neither sign the text counts zero, but the banner is
    // hidden.
    m_bannerText->setText(abnormal ? QStringLiteral("上次没有正常退出，点右侧把现场带上")
                                   : QStringLiteral("检测到 %1 份崩溃报告").arg(m_crashes.size()));
}
