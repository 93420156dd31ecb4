#include <QApplication>

#include "AgentStandIn.h"
#include "ChatCompletionsServer.h"
#include "KeptCopyFiles.h"
#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "WidgetTesting.h"
#include "WriteProtectedFolder.h"

#include "ai/AIBridge.h"
#include "ai/AIConfig.h"
#include "ai/AIProvider.h"
#include "ai/KeychainSecretStore.h"
#include "ai/LocalAgent.h"
#include "ai/WorkBuddyRuntime.h"
#include "app/AppState.h"
#include "platform/AppPaths.h"
#include "platform/KeptCopies.h"
#include "ui/common/BusyButton.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/SegmentedControl.h"
#include "ui/common/Spinner.h"
#include "ui/common/SwitchButton.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/settings/AIEngineCard.h"

#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>

#include <atomic>
#include <memory>

// Lets a mode travel in a QVariant, which the "mode" column of connectionTest needs. The macro has
// to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(ChatCompletionsServer::Mode)

using WidgetTesting::child;

namespace {

using Availability = LocalAgent::Availability;
using Mode = ChatCompletionsServer::Mode;

// The expected messages in connectionTest_data spell this name out, and connectionTest searches
// them for it to put in the changed model, so the two texts must stay the same.
const QString kModel = QStringLiteral("standin-model");

// The local agent program cannot run here: its manager is scripted at the
// interface the AI entry point uses. A start waits at a gate until the test opens it.
class GatedAgent final : public LocalAgent {
public:
    // Read only after the gate has opened. It is a plain member shared by the rows of
    // startAndVerify, so it must be set while no start is under way.
    Availability availability = Availability::running(QStringLiteral("2.1"), 43123);
    // Raised before the wait at the gate, so a test can see that a start has arrived while it is
    // still held there. It is atomic because a waiting start blocks its own thread while the
    // test's thread reads the count.
    std::atomic<int> starts{0};

    // The paths are fixed answers given without looking at the disk, so a card for the local agent
    // reports the AI as available on a machine that has no such program.
    std::optional<QString> cliPath() const override { return QStringLiteral("/opt/wb/cli.js"); }
    std::optional<QString> nodePath() const override { return QStringLiteral("/opt/wb/node"); }
    Availability startServer() override {
        ++starts;
        // Each start uses up one permit. The result is ignored on purpose of the script: after 20
        // seconds the start returns anyway, so a gate that is not opened delays a test but cannot
        // hang it. That limit lies below the 30 seconds startAndVerify waits for the card.
        m_gate.tryAcquire(1, 20000);
        return availability;
    }
    // Answers at once, whatever the question or the time limit. The text comes back after "回复：" in
    // the status line that startAndVerify expects.
    std::optional<QString> ask(const QString&, double) override { return QStringLiteral("正常"); }
    std::optional<QString> lastFailure() const override { return std::nullopt; }

    // A permit released before a start arrives is kept by the semaphore, and that start then
    // passes without waiting. One permit too many would therefore open the gate for a later test
    // as well, since the agent is shared.
    void open(int count = 1) { m_gate.release(count); }

private:
    QSemaphore m_gate;
};

// Asks the panel for its fill instead of sampling painted pixels, so the result does not depend on
// size or rendering.
QColor fillOf(const QWidget& view, const char* name) {
    return child<RoundedPanel>(view, name)->fill();
}

// startAndVerify uses this to tell the status text of a good start, in the primary colour, from
// that of a failed one, in the secondary colour.
QColor textColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// The server and the scripted agent live for the whole run, while the objects held by the unique
// pointers are made anew by makeCard. What a test changes in the first two therefore has to be set
// again before the next one relies on it.
class TestAIEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void switchSavesAtOnce();
    void unreadableSettingsFileIsKeptAndLogged();
    void settingsThatCannotBeStoredAreLogged();
    void backendSegmentSavesAndKeepsTheFields();
    void rowTitlesShareAColumnAsWideAsTheWidest_data();
    void rowTitlesShareAColumnAsWideAsTheWidest();
    void presets_data();
    void presets();
    void typedAddressIsStoredOnlyBySaving_data();
    void typedAddressIsStoredOnlyBySaving();
    void keyIsMaskedAsTypedAndStoredOnSave();
    void eyeButtonRevealsWithoutSaving();
    void connectionTest_data();
    void connectionTest();
    void connectionTestOutlivesTheScreen();
    void startAndVerify_data();
    void startAndVerify();
    void startAndVerifyWithTheStandInAgent();

private:
    // A card over a state and an entry point that begin with `config` as saved;
    // the local agent is the scripted one unless `agent` is given.
    void makeCard(const AIConfig& config, LocalAgent* agent = nullptr);
    // Loads from storage at each call, so a comparison with it shows what was really stored and
    // not what the card or the bridge holds in memory.
    AIConfig savedConfig() const { return AIConfig::load(); }

    // Found out once in initTestCase. The test that stores a key and reads it back is skipped when
    // this is false.
    bool m_keychain = false;
    // init sets the mode and the delay again but leaves the request count alone, so a test must
    // compare the count with one it took itself.
    ChatCompletionsServer m_server;
    // The bridge is given this agent by reference, so it is declared before the bridge and
    // destroyed after it.
    GatedAgent m_agent;
    std::unique_ptr<ScriptedAppServices> m_script;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<AIBridge> m_bridge;
    std::unique_ptr<AIEngineCard> m_card;
};

void TestAIEngine::initTestCase() {
    Theme::apply(*qApp);
    QVERIFY(m_server.isListening());
    // A read that ends without an error counts as a working secret store; the value that was read
    // does not matter here.
    m_keychain = KeychainSecretStore::shared().read().error.isEmpty();
}

void TestAIEngine::init() {
    WidgetTesting::failOnUnknownSymbols();
    // Tests leave the server slow or refusing, and a failed check returns early from a test, so
    // the normal answers are restored here and not at the end of each test.
    m_server.setMode(Mode::reply);
    m_server.setDelayMs(0);
}

void TestAIEngine::cleanup() {
    // The card goes first because it was given bare pointers to the state and the bridge. The
    // script goes last, after the state that was built from its services.
    m_card.reset();
    m_state.reset();
    m_bridge.reset();
    m_script.reset();
    // The key is not kept in the settings file, so removing that file alone would leave a stored
    // key behind. Saving goes through the path that handles both, and it has to come before the
    // removal because it writes the file again.
    AIConfig::defaults().save();
    QFile::remove(AIConfig::fileURL());
    KeptCopyFiles::removeAll(AIConfig::fileURL());
    KeptCopies::shared().take();
}

void TestAIEngine::makeCard(const AIConfig& config, LocalAgent* agent) {
    // Stored before anything is built, so that the file, the bridge and the card start from the
    // same values and a later difference can only come from the test's own actions.
    config.save();
    m_script = std::make_unique<ScriptedAppServices>();
    m_bridge = std::make_unique<AIBridge>(config, agent ? *agent : m_agent);
    // The script's availability is taken from the real bridge before the state is built. A card
    // with an empty endpoint address thus starts as unavailable without the test having to say so.
    m_script->aiAvailable = m_bridge->isAvailable();
    m_state = std::make_unique<AppState>(m_script->services());
    SettingsServices services;
    services.ai = m_bridge.get();
    services.agentLogPath = [] { return QStringLiteral("/tmp/orvane-test/wb-serve.log"); };
    // Replaced so that a click on something that opens a file or page starts no desktop program
    // during the run.
    services.desktop.openUrl = [](const QUrl&) { return true; };
    m_card = std::make_unique<AIEngineCard>(m_state.get(), services);
    // The tests ask isVisible(), which is false for each child of a window that has not been
    // shown.
    m_card->show();
}

// Leaves the key unset, and an empty address is allowed: with the model filled in all the same,
// such a configuration is unavailable because of the address alone.
AIConfig httpConfig(const QString& baseURL) {
    AIConfig config;
    config.backend = AIBackend::http;
    config.baseURL = baseURL;
    config.model = kModel;
    return config;
}

void TestAIEngine::switchSavesAtOnce() {
    makeCard(httpConfig(m_server.baseURL()));
    auto* toggle = child<SwitchButton>(*m_card, "aiSwitch");
    auto* text = child<QLabel>(*m_card, "availabilityText");
    QVERIFY(toggle->isChecked());
    QCOMPARE(text->text(), "已就绪");
    QCOMPARE(fillOf(*m_card, "availabilityDot"), Theme::green());

    toggle->click();
    // No save button was pressed. The click alone has to reach the file, the bridge and the state,
    // and the address and model are still complete, so only the switch can have made the AI
    // unavailable.
    QVERIFY(!savedConfig().enabled);
    QVERIFY(!m_bridge->config().enabled);
    QVERIFY(!m_state->aiAvailable());
    QCOMPARE(text->text(), "不可用");
    QCOMPARE(fillOf(*m_card, "availabilityDot"), Theme::orange());

    toggle->click();
    QVERIFY(savedConfig().enabled);
    QVERIFY(m_state->aiAvailable());
    QCOMPARE(text->text(), "已就绪");
}

void TestAIEngine::unreadableSettingsFileIsKeptAndLogged() {
    makeCard(httpConfig(m_server.baseURL()));
    // Spoilt by hand after the screen read it.
    const QByteArray spoilt = R"({"enabled":true,"baseURL":")" + m_server.baseURL().toUtf8();
    {
        // The text breaks off inside the address string, with no closing quote or brace, so it is
        // not valid JSON. The enclosing block closes the file, which flushes it to disk before the
        // click reads and replaces it.
        QFile file(AIConfig::fileURL());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(spoilt);
    }
    child<SwitchButton>(*m_card, "aiSwitch")->click();
    // The spoilt text began with the switch on, so reading it as off shows that the click wrote a
    // new file in its place.
    QVERIFY(!savedConfig().enabled);
    // Exactly one copy, byte for byte what was there. This check also protects the next line,
    // which takes the first path and needs a list that is not empty.
    QCOMPARE(KeptCopyFiles::contents(AIConfig::fileURL()), QList<QByteArray>{spoilt});
    const QString kept = KeptCopyFiles::paths(AIConfig::fileURL()).constFirst();
    QVERIFY(
        m_state->logLines().constLast().endsWith("] 无法读取的 ai-config.json 已另存为：" + kept));
}

void TestAIEngine::settingsThatCannotBeStoredAreLogged() {
    makeCard(httpConfig(m_server.baseURL()));
    // Has to come after makeCard, which saves the settings itself and needs a folder that can
    // still be written. The object stays alive until the end of the test, so the click below meets
    // the refusal.
    WriteProtectedFolder refusing(AppPaths::appFolder());
    if (!refusing.ready())
        QSKIP(qPrintable(refusing.reason()));
    child<SwitchButton>(*m_card, "aiSwitch")->click();
    // Live for this run all the same; only the log tells that they are not stored.
    QVERIFY(!m_bridge->config().enabled);
    // Only the beginning of the message is compared, because the reason after the colon comes from
    // the failed write.
    QVERIFY2(m_state->logLines().constLast().contains("] AI 设置未能保存："),
             qPrintable(m_state->logLines().constLast()));
}

void TestAIEngine::backendSegmentSavesAndKeepsTheFields() {
    AIConfig config;
    config.backend = AIBackend::acp;
    // The agent's section does not show the model, so this value would be lost unnoticed if a
    // change of backend rebuilt the settings from the visible fields.
    config.model = "kept-model";
    makeCard(config);
    auto* picker = child<SegmentedControl>(*m_card, "backendPicker");
    QCOMPARE(picker->titles(), (QStringList{"WorkBuddy 基座", "自带密钥接口"}));
    QCOMPARE(picker->currentIndex(), 0);
    QVERIFY(child<QWidget>(*m_card, "agentSection")->isVisible());
    QCOMPARE(child<QLabel>(*m_card, "keyTitle")->text(), "WorkBuddy 密钥");
    QVERIFY(child<QLabel>(*m_card, "backendCaption")
                ->text()
                .startsWith("填 WorkBuddy 的 API 密钥（ck_ 开头）就能用"));
    // The scripted agent counts as installed.
    QVERIFY(m_state->aiAvailable());

    // The endpoint with no address: saved at once, and not available.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(1).center());
    // The click on the segment is the only action, so the choice of backend must be stored without
    // the save button, unlike the text fields.
    QCOMPARE(savedConfig().backend, AIBackend::http);
    QCOMPARE(m_bridge->config().backend, AIBackend::http);
    QVERIFY(!m_state->aiAvailable());
    QCOMPARE(child<QLabel>(*m_card, "availabilityText")->text(), "不可用");
    QVERIFY(child<QWidget>(*m_card, "endpointSection")->isVisible());
    QVERIFY(!child<QWidget>(*m_card, "agentSection")->isVisible());
    QCOMPARE(child<QLabel>(*m_card, "keyTitle")->text(), "API 密钥");
    QCOMPARE(child<QLineEdit>(*m_card, "keyField")->placeholderText(), "粘贴你的密钥");
    QCOMPARE(child<QLineEdit>(*m_card, "modelField")->text(), "kept-model");
    QCOMPARE(savedConfig().model, "kept-model");
}

void TestAIEngine::rowTitlesShareAColumnAsWideAsTheWidest_data() {
    QTest::addColumn<AIBackend>("backend");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("agent") << AIBackend::acp << QStringList{"WorkBuddy 密钥"};
    QTest::newRow("endpoint") << AIBackend::http << QStringList{"接口地址", "模型", "API 密钥"};
}

void TestAIEngine::rowTitlesShareAColumnAsWideAsTheWidest() {
    QFETCH(AIBackend, backend);
    QFETCH(QStringList, shown);
    AIConfig config;
    config.backend = backend;
    makeCard(config);
    QStringList texts;
    QSet<int> widths;
    for (const char* name : {"addressTitle", "modelTitle", "keyTitle"}) {
        auto* title = child<QLabel>(*m_card, name);
        // Taken before the visibility check, so the hidden titles count too. With the agent only
        // one title is visible, yet all three widths go into the set.
        widths << title->width();
        if (!title->isVisible())
            continue;
        texts << title->text();
        // The width the text needs in the title's own font. A narrower label would cut it, even if
        // all titles agreed on their width.
        const int needed = title->fontMetrics().horizontalAdvance(title->text());
        QVERIFY2(
            title->width() >= needed,
            qPrintable(QString("%1: %2 < %3").arg(title->text()).arg(title->width()).arg(needed)));
    }
    // The loop goes through the titles in the order address, model, key, which is the order the
    // expected list must have.
    QCOMPARE(texts, shown);
    // A set holds equal widths once, so a size of one means that the three titles share the same
    // width.
    QCOMPARE(widths.size(), 1);
}

void TestAIEngine::presets_data() {
    QTest::addColumn<int>("index");
    // Each row carries a position instead of the provider itself, because the test finds the
    // button that belongs to a provider by its place in the list.
    for (int i = 0; i < AIProvider::all().size(); ++i)
        QTest::newRow(qPrintable(AIProvider::all()[i].id)) << i;
}

void TestAIEngine::presets() {
    QFETCH(int, index);
    const AIProvider& preset = AIProvider::all()[index];
    // Address, model and key all start empty, so whatever makes the AI available later must come
    // from the click on the preset.
    AIConfig config = httpConfig(QString());
    config.model.clear();
    config.apiKey = QString();
    makeCard(config);
    QVERIFY(!m_state->aiAvailable());
    const QList<QPushButton*> buttons =
        m_card->findChildren<QPushButton*>(QStringLiteral("presetButton"));
    // The buttons must match the providers in number before one is picked by index; a shorter list
    // would be read past its end.
    QCOMPARE(buttons.size(), AIProvider::all().size());
    QPushButton* button = buttons[index];
    QCOMPARE(button->text(), preset.name);
    QCOMPARE(button->toolTip(),
             "地址 " + preset.baseURL + "，模型 " + preset.model + "；密钥：" + preset.keyHint);
    // The hint in the empty address field is the first provider's address in every row, whichever
    // preset is about to be pressed.
    QCOMPARE(child<QLineEdit>(*m_card, "addressField")->placeholderText(),
             AIProvider::all().constFirst().baseURL);

    button->click();
    QCOMPARE(child<QLineEdit>(*m_card, "addressField")->text(), preset.baseURL);
    QCOMPARE(child<QLineEdit>(*m_card, "modelField")->text(), preset.model);
    QCOMPARE(savedConfig().baseURL, preset.baseURL);
    QCOMPARE(savedConfig().model, preset.model);
    QCOMPARE(m_bridge->config().baseURL, preset.baseURL);
    // The key is still unset at this point, so an endpoint counts as available with an address and
    // a model alone.
    QVERIFY(m_state->aiAvailable());
    QCOMPARE(child<QLabel>(*m_card, "availabilityText")->text(), "已就绪");
}

void TestAIEngine::typedAddressIsStoredOnlyBySaving_data() {
    QTest::addColumn<QString>("trigger");
    // The rows hold object names, which the test uses to find the widget that is to trigger the
    // save.
    QTest::newRow("Return in the address") << "addressField";
    QTest::newRow("Return in the model") << "modelField";
    QTest::newRow("保存") << "saveButton";
}

void TestAIEngine::typedAddressIsStoredOnlyBySaving() {
    QFETCH(QString, trigger);
    makeCard(httpConfig(QString()));
    auto* address = child<QLineEdit>(*m_card, "addressField");
    QTest::keyClicks(address, m_server.baseURL());
    // The card's working copy follows each keystroke, while the file, the bridge and the state
    // keep the empty address until something saves.
    QCOMPARE(m_card->workingCopy().baseURL, m_server.baseURL());
    QCOMPARE(savedConfig().baseURL, QString());
    QCOMPARE(m_bridge->config().baseURL, QString());
    QVERIFY(!m_state->aiAvailable());
    // Return in the key field saves nothing.
    QTest::keyClick(child<QLineEdit>(*m_card, "keyField"), Qt::Key_Return);
    QCOMPARE(savedConfig().baseURL, QString());

    // The button is clicked, while a field is sent the Return key. Both ways must have the same
    // effect, so the checks that follow are shared.
    if (trigger == "saveButton")
        child<QPushButton>(*m_card, "saveButton")->click();
    else
        QTest::keyClick(child<QLineEdit>(*m_card, qPrintable(trigger)), Qt::Key_Return);
    QCOMPARE(savedConfig().baseURL, m_server.baseURL());
    QCOMPARE(m_bridge->config().baseURL, m_server.baseURL());
    QVERIFY(m_state->aiAvailable());
}

void TestAIEngine::keyIsMaskedAsTypedAndStoredOnSave() {
    if (!m_keychain)
        QSKIP("no Secret Service answers on the session bus (make test starts one)");
    makeCard(httpConfig(m_server.baseURL()));
    auto* line = child<QLabel>(*m_card, "currentKey");
    QCOMPARE(line->text(), "当前密钥：未设置");
    auto* key = child<QLineEdit>(*m_card, "keyField");
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QTest::keyClicks(key, "sk-abcdefghijkl");
    // Shows the first four and last four characters with eight dots between. The typed key has 15
    // characters, so seven are hidden behind eight dots: the number of dots does not give away the
    // length.
    QCOMPARE(line->text(), "当前密钥：sk-a••••••••ijkl");
    QCOMPARE(savedConfig().apiKey, QString());
    QCOMPARE(m_bridge->config().apiKey, QString());

    child<QPushButton>(*m_card, "saveButton")->click();
    // The loaded settings contain the key although the file does not, as the next check shows, so
    // loading has to bring it in from the secret store.
    QCOMPARE(savedConfig().apiKey, "sk-abcdefghijkl");
    QCOMPARE(m_bridge->config().apiKey, "sk-abcdefghijkl");
    // The key never goes into the settings file.
    QFile file(AIConfig::fileURL());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("abcdefghijkl"));

    // For the local agent the line says what a change of key does.
    auto* picker = child<SegmentedControl>(*m_card, "backendPicker");
    // The key belongs to the settings as a whole and not to one backend: after the change the line
    // shows the same masked text, followed by the hint about the restart.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(0).center());
    QCOMPARE(line->text(), "当前密钥：sk-a••••••••ijkl（改动后点「启动并验证」会自动重起服务）");
    QCOMPARE(key->placeholderText(), "ck_ 开头");
}

void TestAIEngine::eyeButtonRevealsWithoutSaving() {
    makeCard(httpConfig(m_server.baseURL()));
    auto* key = child<QLineEdit>(*m_card, "keyField");
    auto* eye = child<SymbolButton>(*m_card, "revealKeyButton");
    QTest::keyClicks(key, "typed");
    QCOMPARE(eye->symbol(), "eye");
    QCOMPARE(eye->toolTip(), "显示密钥（默认星号）");
    eye->click();
    QCOMPARE(key->echoMode(), QLineEdit::Normal);
    QCOMPARE(key->text(), "typed");
    QCOMPARE(eye->symbol(), "eye.slash");
    QCOMPARE(eye->toolTip(), "隐藏密钥");
    // Only the display has changed. The typed text is still an unsaved edit, so the bridge has no
    // key yet.
    QCOMPARE(m_bridge->config().apiKey, QString());
    eye->click();
    QCOMPARE(key->echoMode(), QLineEdit::Password);
}

void TestAIEngine::connectionTest_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("the model answers")
        << Mode::reply << true << "接口可用（standin-model） · 回复：正常";
    // Only the first 200 characters of the server's answer are expected in the message, so a long
    // error body is cut there.
    QTest::newRow("the key is refused")
        << Mode::unauthorized << false
        << "HTTP 401：" + QString::fromUtf8(ChatCompletionsServer::unauthorizedBody()).left(200);
}

void TestAIEngine::connectionTest() {
    QFETCH(Mode, mode);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    message.replace(kModel, kModel + "-2"); // the model is changed during the first test
    makeCard(httpConfig(QString()));
    auto* row = child<QWidget>(*m_card, "resultRow");
    auto* button = child<BusyButton>(*m_card, "testButton");
    QVERIFY(!row->isVisible());
    QCOMPARE(button->labelText(), "测试连接");

    // Typed but not saved: the test saves first.
    QTest::keyClicks(child<QLineEdit>(*m_card, "addressField"), m_server.baseURL());
    // The answer is held back by 400 ms, which leaves time to check the look of a running test
    // before it ends.
    m_server.setMode(Mode::slow);
    m_server.setDelayMs(400);
    const qsizetype requests = m_server.requestCount();
    button->click();
    QCOMPARE(savedConfig().baseURL, m_server.baseURL());
    QVERIFY(m_card->isTesting());
    QVERIFY(row->isVisible());
    QCOMPARE(child<ElidedLabel>(*m_card, "resultText")->text(), "正在测试…");
    QVERIFY(!child<SymbolView>(*m_card, "resultSymbol")->isVisible());
    QCOMPARE(button->labelText(), "测试中…");
    QVERIFY(button->spinner()->isVisible());
    QVERIFY(!button->isEnabled());
    // Pressing again while it runs still saves, and starts no second test.
    QTest::keyClicks(child<QLineEdit>(*m_card, "modelField"), "-2");
    // Called directly because the button is disabled now and would ignore a click. This reaches
    // the card's own guard against a second test.
    m_card->runTest();
    QCOMPARE(savedConfig().model, kModel + "-2");
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isTesting(), 30000);
    // One test makes two requests. Had the second call started another test, the count would have
    // grown by four.
    QCOMPARE(m_server.requestCount(), requests + 2); // readiness and the question

    m_server.setMode(mode);
    m_server.setDelayMs(0);
    // Counted after the first test has ended, so that the single new line expected below belongs
    // to the second one.
    const qsizetype logLines = m_state->logLines().size();
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isTesting(), 30000);
    // The result is optional, so a test that left no result is not mistaken for one that failed:
    // an empty value equals neither true nor false.
    QCOMPARE(m_card->testOK(), std::optional<bool>(ok));
    QCOMPARE(child<ElidedLabel>(*m_card, "resultText")->text(), message);
    auto* symbol = child<SymbolView>(*m_card, "resultSymbol");
    QVERIFY(symbol->isVisible());
    QCOMPARE(symbol->symbol(), ok ? "checkmark.circle.fill" : "xmark.octagon.fill");
    QCOMPARE(symbol->color(), ok ? Theme::green() : Theme::red());
    QCOMPARE(button->labelText(), "测试连接");
    QVERIFY(button->isEnabled());
    QCOMPARE(m_state->logLines().size(), logLines + 1);
    QVERIFY(m_state->logLines().constLast().endsWith("] AI 测试：" + message));
}

void TestAIEngine::connectionTestOutlivesTheScreen() {
    makeCard(httpConfig(m_server.baseURL()));
    m_server.setMode(Mode::slow);
    m_server.setDelayMs(300);
    child<BusyButton>(*m_card, "testButton")->click();
    // The answer is still 300 ms away when the card is destroyed. The state and the bridge live
    // on, and the result must reach the log without touching the card.
    m_card.reset();
    // makeCard built a fresh state, so its log starts empty and the first line to appear is the
    // result.
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->logLines().isEmpty(), 30000);
    QVERIFY(m_state->logLines().constLast().endsWith(
        "] AI 测试：接口可用（standin-model） · 回复：正常"));
}

void TestAIEngine::startAndVerify_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    // The version and the port are those the scripted agent reports, and the reply is its fixed
    // answer. In the failed row the agent's own message is passed on unchanged and no question
    // follows.
    QTest::newRow("server ready") << true
                                  << "WorkBuddy 2.1 本地服务已就绪（端口 43123） · 回复：正常";
    QTest::newRow("server failed") << false << "本地服务没起来：端口被占用";
}

void TestAIEngine::startAndVerify() {
    QFETCH(bool, ok);
    QFETCH(QString, message);
    m_agent.availability = ok ? Availability::running("2.1", 43123)
                              : Availability::failed(QStringLiteral("本地服务没起来：端口被占用"));
    // The agent is shared between the rows, so the count of the first would otherwise be carried
    // into the second.
    m_agent.starts = 0;
    AIConfig config;
    config.backend = AIBackend::acp;
    makeCard(config);
    auto* status = child<ElidedLabel>(*m_card, "agentStatus");
    auto* start = child<QPushButton>(*m_card, "startAgentButton");
    QCOMPARE(status->text(), "未检测 · 点右侧按钮");
    QCOMPARE(fillOf(*m_card, "agentDot"), Theme::secondary());
    QCOMPARE(child<QPushButton>(*m_card, "agentLogButton")->toolTip(),
             "/tmp/orvane-test/wb-serve.log");

    // The readiness check wants a key; typed, it is saved by the start.
    QTest::keyClicks(child<QLineEdit>(*m_card, "keyField"), "ck_test");
    start->click();
    // The gate is still closed, so the start cannot finish and the busy state can be checked
    // without a race.
    QVERIFY(m_card->isProbingACP());
    QCOMPARE(status->text(), "正在启动并验证…");
    QVERIFY(!start->isEnabled());
    m_card->probeACP(); // a second press starts nothing
    // The start arrives from the background, so its arrival is waited for before the gate opens.
    QTRY_COMPARE(m_agent.starts.load(), 1);
    // One permit is enough for one start. A second start would still be waiting at the gate and
    // would show in the count checked below.
    m_agent.open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isProbingACP(), 30000);

    QCOMPARE(m_agent.starts.load(), 1);
    QCOMPARE(status->text(), message);
    QCOMPARE(fillOf(*m_card, "agentDot"), ok ? Theme::green() : Theme::orange());
    QCOMPARE(textColor(status), ok ? Theme::primary() : Theme::secondary());
    QVERIFY(start->isEnabled());
    auto* symbol = child<SymbolView>(*m_card, "resultSymbol");
    QCOMPARE(symbol->symbol(), ok ? "checkmark.circle.fill" : "xmark.octagon.fill");
    QCOMPARE(child<ElidedLabel>(*m_card, "resultText")->text(), message);
    QStringList agentLines = m_state->logLines().filter("WorkBuddy 基座：");
    QCOMPARE(agentLines.size(), 1);
    QVERIFY(agentLines.constFirst().endsWith("] WorkBuddy 基座：" + message));
    WidgetTesting::settle();
}

void TestAIEngine::startAndVerifyWithTheStandInAgent() {
    if (AgentStandIn::systemNode().isEmpty())
        QSKIP("no node on this machine to run the stand-in agent program");
    AgentStandIn::install();
    AgentStandIn::clearRecords();
    AgentStandIn::setControl({});
    // The runtime asks the bridge for the key, but the bridge needs the runtime when it is built.
    // The function therefore captures this pointer by reference, and it is filled in once makeCard
    // has made the bridge. The function must not be called before that, as the pointer is still
    // null.
    const AIBridge* entry = nullptr;
    WorkBuddyRuntime runtime(AgentStandIn::timings(), WorkBuddyRuntime::Locations::standard(),
                             [&entry] { return entry->config().apiKey; });
    AIConfig config;
    config.backend = AIBackend::acp;
    makeCard(config, &runtime);
    entry = m_bridge.get();

    // The key typed but not saved is saved by the start, and the server gets it.
    QTest::keyClicks(child<QLineEdit>(*m_card, "keyField"), "ck_typed");
    child<QPushButton>(*m_card, "startAgentButton")->click();
    // Twice the time given to the scripted agent, because a real process has to start and answer
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(!m_card->isProbingACP(), 60000);
    const QString status = child<ElidedLabel>(*m_card, "agentStatus")->text();
    QCOMPARE(m_card->acpOK(), std::optional<bool>(true));
    // The port is not known in advance, so only the text before and after it is compared.
    QVERIFY2(status.startsWith("WorkBuddy WorkBuddy 本地服务已就绪（端口 ") &&
                 status.contains(" · 回复："),
             qPrintable(status));
    QCOMPARE(fillOf(*m_card, "agentDot"), Theme::green());
    // Looks at the most recent start the program recorded. The key reached it through its
    // environment, which shows that the start saved the typed key before launching.
    QCOMPARE(AgentStandIn::records("start")
                 .constLast()
                 .value("env")
                 .toObject()
                 .value("CODEBUDDY_API_KEY")
                 .toString(),
             "ck_typed");
    QVERIFY(m_state->logLines().constLast().endsWith("] WorkBuddy 基座：" + status));
    // The server process must have ended before the files it runs from are removed.
    runtime.stop();
    AgentStandIn::uninstall();
}

ORVANE_TEST_GUI_MAIN(TestAIEngine)
#include "tst_aiengine.moc"
