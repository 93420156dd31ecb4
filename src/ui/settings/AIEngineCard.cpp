/*
 * Builds the card's rows once in the constructor and afterwards redraws them from member state
 * through refresh(). User edits go into m_ai first; saveAI() then hands that copy to the bridge,
 * writes it to storage and updates the shared availability flag. Both the connection test and the
 * agent check save first and then share testInBackground(), which differs between them only in its
 * log prefix and in the finish method it calls. The builders fill the widget pointers that
 * fitTitleColumn() and refresh() dereference, so both of those have to run after all the builders.
 */
#include "ui/settings/AIEngineCard.h"

#include "ai/AIBridge.h"
#include "ai/AIProvider.h"
#include "ai/LocalAgent.h"
#include "app/AppState.h"
#include "app/BackgroundTasks.h"
#include "ui/common/BusyButton.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Layouts.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/SegmentedControl.h"
#include "ui/common/SwitchButton.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The name becomes the Qt object name, by which a widget can be looked up. It is read as Latin-1,
// so names have to stay within that set.
QPushButton* button(const QString& text, Theme::ControlSize size, const char* name) {
    QPushButton* result = Theme::button(text, size);
    result->setObjectName(QLatin1String(name));
    return result;
}

// The 4 is half of the fixed side of 8, which rounds the square panel into a circle. The secondary
// fill is just a starting value, since refresh() colours both dots.
RoundedPanel* dot(const char* name) {
    auto* result = new RoundedPanel(Theme::secondary(), 4);
    result->setObjectName(QLatin1String(name));
    result->setFixedSize(8, 8);
    return result;
}

// Captions wrap instead of being cut, so a long text makes the card taller rather than wider.
// Without a name the object name is simply empty.
QLabel* caption(const QString& text, const char* name = "") {
    QLabel* label = Theme::label(text, Theme::font(10), Theme::tertiary());
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

// The text is set before the caller connects any signal, so filling in the stored value triggers
// no handler.
QLineEdit* field(const QString& text, const QString& placeholder, const char* name) {
    auto* result = new QLineEdit(text);
    result->setObjectName(QLatin1String(name));
    result->setPlaceholderText(placeholder);
    result->setFont(Theme::font(11, QFont::Normal, Theme::Design::monospaced));
    return result;
}

// A title on the leading side and its control after it.
QHBoxLayout* labelled(QLabel* label, QWidget* control) {
    // The stretch of 1 gives the control all the width the label leaves. The label's own width is
    // fixed later by fitTitleColumn().
    auto* layout = Layouts::row(8);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    return layout;
}

// Anything other than acp gets the second title, here and in keyTitle(). A further backend value
// would need a branch in both, or it would be shown under the wrong name.
QString backendTitle(AIBackend backend) {
    return backend == AIBackend::acp ? QStringLiteral("WorkBuddy 基座")
                                     : QStringLiteral("自带密钥接口");
}

QString keyTitle(AIBackend backend) {
    return backend == AIBackend::acp ? QStringLiteral("WorkBuddy 密钥")
                                     : QStringLiteral("API 密钥");
}

} // namespace

// The state and the services' bridge are used without null checks, so both must exist for as long
// as the card and its background tests do.
AIEngineCard::AIEngineCard(AppState* state, SettingsServices services, QWidget* parent)
    : QWidget(parent), m_state(state), m_services(std::move(services)), m_ai(AIConfig::load()) {
    m_caption = caption(QString(), "backendCaption");
    m_sections = new QStackedWidget;
    // Both sections are built whatever the backend is, because refresh() updates the widgets of
    // both and switches between them by pointer.
    m_sections->addWidget(buildAgentSection());
    m_sections->addWidget(buildEndpointSection());

    QStringList titles;
    // The titles are added in the order of AIBackends::all(), and the picker's index is turned
    // back into a backend through the same list. With the acp backend at position 0, for example,
    // picking segment 0 stores acp. Sorting or filtering the titles alone would break that
    // mapping.
    for (AIBackend backend : AIBackends::all())
        titles << backendTitle(backend);
    m_backend = new SegmentedControl(titles);
    m_backend->setObjectName(QStringLiteral("backendPicker"));
    // Set before the signal is connected. The handler runs saveAI() and so refresh(), which would
    // reach for widgets that are still null at this point, such as m_availableDot.
    m_backend->setCurrentIndex(int(AIBackends::all().indexOf(m_ai.backend)));
    // Switching saves the whole working copy, so address, model or key edits that were typed but
    // not yet saved go live along with the new backend.
    connect(m_backend, &SegmentedControl::currentChanged, this, [this](int index) {
        m_ai.backend = AIBackends::all().at(index);
        saveAI();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    column->addWidget(buildAvailability());
    column->addWidget(Theme::divider());
    column->addWidget(m_backend);
    column->addWidget(m_caption);
    column->addWidget(m_sections);
    column->addWidget(buildKeyRow());
    m_currentKey = Theme::label(
        QString(), Theme::font(10, QFont::Normal, Theme::Design::monospaced), Theme::tertiary());
    m_currentKey->setObjectName(QStringLiteral("currentKey"));
    m_currentKey->setWordWrap(true);
    column->addWidget(m_currentKey);
    column->addWidget(buildActions());
    // Needs m_addressTitle, m_modelTitle and m_keyTitle, which come from two different builders,
    // so it can't move above them.
    fitTitleColumn();

    // Availability can also change from outside this card, or when a background test ends, so the
    // card follows the state's signal instead of relying on its own actions alone.
    connect(m_state, &AppState::aiAvailableChanged, this, &AIEngineCard::refresh);
    refresh();
}

QWidget* AIEngineCard::buildHeader() {
    auto* layout = Layouts::row(8);
    layout->addWidget(Theme::label(QStringLiteral("AI 引擎"), Theme::headline(), Theme::primary()));
    layout->addStretch(1);
    m_enabled = new SwitchButton;
    m_enabled->setObjectName(QStringLiteral("aiSwitch"));
    // As with the backend picker, the stored value goes in before the connection, so that showing
    // it can't start a save in the middle of construction.
    m_enabled->setChecked(m_ai.enabled);
    connect(m_enabled, &SwitchButton::toggled, this, [this](bool on) {
        m_ai.enabled = on;
        saveAI();
    });
    layout->addWidget(m_enabled);
    return Layouts::wrap(layout);
}

// Dot and text start out neutral and empty; the refresh() at the end of the constructor gives them
// their first real values.
QWidget* AIEngineCard::buildAvailability() {
    auto* layout = Layouts::row(6);
    m_availableDot = dot("availabilityDot");
    layout->addWidget(m_availableDot);
    m_availableText = Theme::label(QString(), Theme::font(12), Theme::primary());
    m_availableText->setObjectName(QStringLiteral("availabilityText"));
    layout->addWidget(m_availableText);
    layout->addWidget(Theme::label(QStringLiteral("· 只用于理解目录语义，不参与任何删除决策"),
                                   Theme::font(11), Theme::secondary()));
    layout->addStretch(1);
    return Layouts::wrap(layout);
}

QWidget* AIEngineCard::buildAgentSection() {
    auto* status = Layouts::row(6);
    m_agentDot = dot("agentDot");
    status->addWidget(m_agentDot);
    m_agentStatus = new ElidedLabel;
    m_agentStatus->setObjectName(QStringLiteral("agentStatus"));
    m_agentStatus->setMaximumLineCount(2);
    status->addWidget(m_agentStatus, 1);
    QPushButton* log =
        button(QStringLiteral("查看日志"), Theme::ControlSize::small, "agentLogButton");
    log->setToolTip(m_services.agentLogPath());
    // The path is asked for again on each click, while the tooltip keeps the one read when the
    // card was built.
    connect(log, &QPushButton::clicked, this, [this] {
        // Opened as it is: the log may not exist yet, the desktop then says so.
        m_services.desktop.openUrl(QUrl::fromLocalFile(m_services.agentLogPath()));
    });
    status->addWidget(log);
    m_startAgent =
        button(QStringLiteral("启动并验证"), Theme::ControlSize::small, "startAgentButton");
    connect(m_startAgent, &QPushButton::clicked, this, &AIEngineCard::probeACP);
    status->addWidget(m_startAgent);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(status);
    column->addWidget(
        caption(QStringLiteral("密钥直接注入本地服务，走的是 agent 层鉴权 —— 不用在终端里 "
                               "/login，也不用重启软件。key 换了会自动重起服务（约 3 秒）。")));
    m_agentSection = Layouts::wrap(column);
    m_agentSection->setObjectName(QStringLiteral("agentSection"));
    return m_agentSection;
}

// Typing in a field changes only m_ai. Pressing Return there, or any other action that calls
// saveAI(), makes the edit live.
QWidget* AIEngineCard::buildEndpointSection() {
    auto* presets = Layouts::row(6);
    presets->addWidget(
        Theme::label(QStringLiteral("快速预设"), Theme::font(10), Theme::tertiary()));
    for (const AIProvider& provider : AIProvider::all()) {
        // All presets share one object name, so a lookup by it has to expect several buttons.
        QPushButton* preset = button(provider.name, Theme::ControlSize::mini, "presetButton");
        preset->setToolTip(QStringLiteral("地址 ") + provider.baseURL + QStringLiteral("，模型 ") +
                           provider.model + QStringLiteral("；密钥：") + provider.keyHint);
        // The provider is captured by copy, since the loop's reference ends long before a click.
        // m_address and m_model are created further down, which works because they are read
        // through `this` only when the button is clicked.
        connect(preset, &QPushButton::clicked, this, [this, provider] {
            // The working copy is set directly because QLineEdit::setText() doesn't emit
            // textEdited, the signal that otherwise carries field text into m_ai. The key is left
            // as it is, so a preset for another provider still needs its own key entered.
            m_ai.baseURL = provider.baseURL;
            m_ai.model = provider.model;
            m_address->setText(provider.baseURL);
            m_model->setText(provider.model);
            saveAI();
        });
        presets->addWidget(preset);
    }
    presets->addStretch(1);

    // The first provider's address serves as the placeholder, so the provider list must not be
    // empty.
    m_address = field(m_ai.baseURL, AIProvider::all().constFirst().baseURL, "addressField");
    connect(m_address, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_ai.baseURL = text; });
    connect(m_address, &QLineEdit::returnPressed, this, &AIEngineCard::saveAI);
    m_model =
        field(m_ai.model, QStringLiteral("例如 doubao-seed-1-6 / deepseek-chat"), "modelField");
    connect(m_model, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_ai.model = text; });
    connect(m_model, &QLineEdit::returnPressed, this, &AIEngineCard::saveAI);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(presets);
    m_addressTitle = Theme::label(QStringLiteral("接口地址"), Theme::body(), Theme::primary());
    m_addressTitle->setObjectName(QStringLiteral("addressTitle"));
    column->addLayout(labelled(m_addressTitle, m_address));
    m_modelTitle = Theme::label(QStringLiteral("模型"), Theme::body(), Theme::primary());
    m_modelTitle->setObjectName(QStringLiteral("modelTitle"));
    column->addLayout(labelled(m_modelTitle, m_model));
    m_endpointSection = Layouts::wrap(column);
    m_endpointSection->setObjectName(QStringLiteral("endpointSection"));
    return m_endpointSection;
}

QWidget* AIEngineCard::buildKeyRow() {
    m_key = new QLineEdit(m_ai.apiKey);
    m_key->setObjectName(QStringLiteral("keyField"));
    m_key->setEchoMode(QLineEdit::Password);
    // Refreshes on each keystroke so that the masked key line below follows the typing. This can't
    // loop or move the cursor: textEdited comes only from user input, and refresh() never sets
    // this field's text.
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_ai.apiKey = text;
        refresh();
    });
    m_eye = new SymbolButton(QStringLiteral("eye"), Theme::secondary(), 14);
    m_eye->setObjectName(QStringLiteral("revealKeyButton"));
    // Flips just the flag; refresh() derives the echo mode, font, symbol and tooltip from it,
    // which keeps the four in step.
    connect(m_eye, &SymbolButton::clicked, this, [this] {
        m_revealKey = !m_revealKey;
        refresh();
    });
    auto* control = Layouts::row(6);
    control->addWidget(m_key, 1);
    control->addWidget(m_eye);
    // Left empty here because the title depends on the backend; refresh() fills it in.
    m_keyTitle = Theme::label(QString(), Theme::body(), Theme::primary());
    m_keyTitle->setObjectName(QStringLiteral("keyTitle"));
    return Layouts::wrap(labelled(m_keyTitle, Layouts::wrap(control)));
}

QWidget* AIEngineCard::buildActions() {
    QPushButton* save = button(QStringLiteral("保存"), Theme::ControlSize::small, "saveButton");
    connect(save, &QPushButton::clicked, this, &AIEngineCard::saveAI);
    m_test = new BusyButton(QStringLiteral("测试连接"), QStringLiteral("测试中…"), 10);
    m_test->setObjectName(QStringLiteral("testButton"));
    Theme::setControlSize(m_test, Theme::ControlSize::small);
    connect(m_test, &QPushButton::clicked, this, &AIEngineCard::runTest);

    m_resultSymbol = new SymbolView(QStringLiteral("checkmark.circle.fill"), Theme::green(), 10);
    m_resultSymbol->setObjectName(QStringLiteral("resultSymbol"));
    m_resultText = new ElidedLabel;
    m_resultText->setObjectName(QStringLiteral("resultText"));
    m_resultText->setMaximumLineCount(2);
    Theme::setText(m_resultText, Theme::font(10), Theme::secondary());
    auto* result = Layouts::row(4);
    result->addWidget(m_resultSymbol, 0, Qt::AlignVCenter);
    result->addWidget(m_resultText, 1);
    m_resultRow = Layouts::wrap(result);
    m_resultRow->setObjectName(QStringLiteral("resultRow"));

    auto* layout = Layouts::row(8);
    layout->addWidget(save);
    layout->addWidget(m_test);
    layout->addWidget(m_resultRow, 1);
    // While the result row is hidden this spacer takes the spare width and keeps the buttons at
    // the leading side. Once the row is visible, its stretch of 1 wins over the 0 here and it gets
    // that width instead.
    layout->addStretch(0);
    return Layouts::wrap(layout);
}

void AIEngineCard::fitTitleColumn() {
    // Both key titles count, so switching the backend never moves the fields.
    const QList<std::pair<QLabel*, QString>> titles{
        {m_addressTitle, m_addressTitle->text()},
        {m_modelTitle, m_modelTitle->text()},
        {m_keyTitle, keyTitle(AIBackend::acp)},
        {m_keyTitle, keyTitle(AIBackend::http)},
    };
    // Each text is measured in its label's own font and the widest one sets the column. If the
    // four texts measure 52, 26, 94 and 48, all three labels become 94 wide.
    int width = 0;
    for (const auto& [label, text] : titles)
        width = std::max(width, label->fontMetrics().horizontalAdvance(text));
    for (QLabel* label : {m_addressTitle, m_modelTitle, m_keyTitle})
        label->setFixedWidth(width);
}

// The bridge gets the settings before isAvailable() is asked, so the answer belongs to the new
// settings and not the previous ones.
void AIEngineCard::saveAI() {
    m_services.ai->setConfig(m_ai);
    // A failed write is only logged. The bridge already has the new settings, so they stay in
    // force for this run although they weren't stored.
    if (const ReplaceFile::Result saved = m_ai.save(); !saved)
        m_state->appendLog(QStringLiteral("AI 设置未能保存：") + saved.error);
    m_state->setAiAvailable(m_services.ai->isAvailable());
    // Called even though a change of availability also leads here, because the backend or key may
    // have changed while the availability stayed the same.
    refresh();
}

void AIEngineCard::runTest() {
    // Saving comes before the guard, so a call during a running test still stores the edits but
    // starts no second test.
    saveAI();
    if (m_isTesting)
        return;
    m_isTesting = true;
    // Clearing the outcome hides the symbol of the previous test, while the non-empty text keeps
    // the result row visible.
    m_testOK.reset();
    m_testResult = QStringLiteral("正在测试…");
    refresh();

    testInBackground(QStringLiteral("AI 测试："), &AIEngineCard::finishTest);
}

void AIEngineCard::probeACP() {
    if (m_isProbingACP)
        return;
    // Flag and status are set before saveAI() because the refresh() inside it is what shows them
    // and disables the start button. Saving first would leave the old status on screen.
    m_isProbingACP = true;
    m_acpOK.reset();
    m_acpStatus = QStringLiteral("正在启动并验证…");
    saveAI();
    testInBackground(QStringLiteral("WorkBuddy 基座："), &AIEngineCard::finishProbe);
}

// Expects the settings to be saved already: it tests what the bridge holds, not m_ai.
void AIEngineCard::testInBackground(const QString& logPrefix, Finish finish) {
    // The outcome lands through the state, so its log line is written even
    // when the screen is gone by then.
    const auto post = m_state->poster();
    AIBridge* bridge = m_services.ai;
    AppState* state = m_state;
    // The tasks capture this guarded pointer rather than `this`, since the card may be destroyed
    // while the test runs. It is checked only in the posted step, just before the finish method is
    // called.
    const QPointer<AIEngineCard> card(this);
    BackgroundTasks::start([post, bridge, state, card, logPrefix, finish] {
        const AIBridge::TestResult result = bridge->testConnection();
        post([bridge, state, card, logPrefix, finish, result] {
            if (card)
                (card->*finish)(result.ok, result.message);
            // Outside the check for the card, so the shared availability and the log are updated
            // even if nobody is left to show the result.
            state->setAiAvailable(bridge->isAvailable());
            state->appendLog(logPrefix + result.message);
        });
    });
}

void AIEngineCard::finishTest(bool ok, const QString& message) {
    m_isTesting = false;
    m_testOK = ok;
    m_testResult = message;
    refresh();
}

// The check is a full connection test too, so its outcome also fills the general result row.
// m_isTesting isn't touched, which leaves the busy display of a separately started test alone.
void AIEngineCard::finishProbe(bool ok, const QString& message) {
    m_isProbingACP = false;
    m_acpOK = ok;
    m_acpStatus = message;
    m_testOK = ok;
    m_testResult = message;
    refresh();
}

// Derives the changing parts of the card from m_ai, the test fields and the state, and may be
// called any number of times. It leaves the switch, the picker and the text in the input fields
// alone, as those hold what the user entered.
void AIEngineCard::refresh() {
    const bool acp = m_ai.backend == AIBackend::acp;
    // Comes from the shared state, so it describes the settings last made live, not edits still
    // waiting in the working copy.
    const bool available = m_state->aiAvailable();
    m_availableDot->setFill(available ? Theme::green() : Theme::orange());
    m_availableText->setText(available ? QStringLiteral("已就绪") : QStringLiteral("不可用"));

    m_caption->setText(
        acp ? QStringLiteral("填 WorkBuddy 的 API 密钥（") + LocalAgent::keyPrefix() +
                  QStringLiteral(" 开头）就能用：软件自动拉起本机 WorkBuddy 的本地服务走 "
                                 "ACP，模型额度走你的账号。不必在 CLI 里 /login，也不会要求重启。")
            : QStringLiteral("填自己的 Base URL 与密钥，例如豆包 / DeepSeek / "
                             "OpenAI。这是对外分发的主路径，客户不需要装 WorkBuddy。"));
    m_sections->setCurrentWidget(acp ? m_agentSection : m_endpointSection);
    // The stack is as tall as the section shown, not the taller of the two.
    m_agentSection->setSizePolicy(QSizePolicy::Preferred,
                                  acp ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_endpointSection->setSizePolicy(QSizePolicy::Preferred,
                                     acp ? QSizePolicy::Ignored : QSizePolicy::Preferred);
    m_sections->adjustSize();

    // Three cases: no result yet is grey, success is green and failure is orange. The outer test
    // asks whether there is a value, the inner one reads it.
    m_agentDot->setFill(!m_acpOK ? Theme::secondary()
                                 : (*m_acpOK ? Theme::green() : Theme::orange()));
    m_agentStatus->setText(m_acpStatus.isEmpty() ? QStringLiteral("未检测 · 点右侧按钮")
                                                 : m_acpStatus);
    Theme::setText(m_agentStatus, Theme::font(11),
                   m_acpOK.value_or(false) ? Theme::primary() : Theme::secondary());
    m_startAgent->setEnabled(!m_isProbingACP);

    m_keyTitle->setText(keyTitle(m_ai.backend));
    m_key->setPlaceholderText(acp ? LocalAgent::keyPrefix() + QStringLiteral(" 开头")
                                  : QStringLiteral("粘贴你的密钥"));
    m_key->setEchoMode(m_revealKey ? QLineEdit::Normal : QLineEdit::Password);
    m_key->setFont(m_revealKey ? Theme::font(11, QFont::Normal, Theme::Design::monospaced)
                               : Theme::body());
    m_eye->setSymbol(m_revealKey ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                     Theme::secondary());
    m_eye->setToolTip(m_revealKey ? QStringLiteral("隐藏密钥")
                                  : QStringLiteral("显示密钥（默认星号）"));
    // Reads the working copy, so the masked key shown may be one that has been typed but not
    // saved.
    m_currentKey->setText(
        QStringLiteral("当前密钥：") + m_ai.maskedKey() +
        (acp ? QStringLiteral("（改动后点「启动并验证」会自动重起服务）") : QString()));

    m_test->setBusy(m_isTesting);
    m_test->setEnabled(!m_isTesting);
    m_resultRow->setVisible(!m_testResult.isEmpty());
    m_resultSymbol->setVisible(m_testOK.has_value());
    // Symbol and colour are updated only when there is an outcome. Without one the symbol was just
    // hidden, so its old look doesn't matter.
    if (m_testOK) {
        m_resultSymbol->setSymbol(*m_testOK ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("xmark.octagon.fill"));
        m_resultSymbol->setColor(*m_testOK ? Theme::green() : Theme::red());
    }
    m_resultText->setText(m_testResult);
}
