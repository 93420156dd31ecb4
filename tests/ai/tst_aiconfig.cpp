/*
 * Tests how the AI settings are decoded, masked, saved and loaded when the settings are split
 * between a JSON file and a secret store. Most tests put bytes in the config file, set up a
 * FakeSecretStore, call load or save, then look at both places to see where the key ended up. The
 * real path from AIConfig::fileURL() is shared by the tests, so init() clears it, the copies kept
 * beside it and the pending list of such copies before a test runs. The store's failRead and
 * failWrite switches drive the failure cases, and its writes and removes counters show whether it
 * was touched at all.
 */
#include "FakeSecretStore.h"
#include "KeptCopyFiles.h"
#include "TestMain.h"

#include "ai/AIConfig.h"
#include "ai/AIProvider.h"
#include "platform/KeptCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

// Registering the types lets them travel inside a QVariant, which is how addColumn and QFETCH
// carry test rows.
Q_DECLARE_METATYPE(AIConfig)
Q_DECLARE_METATYPE(AIBackend)

char* toString(const AIConfig& config) {
    // QCOMPARE prints this text on a mismatch and frees the array itself. The key is appended
    // separately so that two configs differing only in their key still print differently.
    return QTest::toString(QString::fromUtf8(config.encode()) + QStringLiteral(" apiKey=") +
                           config.apiKey);
}

namespace {

// Gives a null array when the file can't be opened, which compares equal to an empty one. Tests
// that need to know the file exists must check for content.
QByteArray fileBytes() {
    QFile file(AIConfig::fileURL());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file directly, bypassing save(), to stage old or damaged content. A failing QVERIFY
// returns from this helper only: the test is marked failed, but its caller runs on.
void writeConfigFile(const QByteArray& bytes) {
    QFile file(AIConfig::fileURL());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Reads the raw Unix mode, where QFileInfo would give Qt's own flags. The mask drops the file type
// bits, so a private regular file gives 0600; a failed stat gives 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Looks for the member, not its value, so an empty "apiKey" counts as present. A missing or
// unparsable file yields an empty object and so false.
bool fileHasKey() {
    return QJsonDocument::fromJson(fileBytes()).object().contains(QStringLiteral("apiKey"));
}

// Builds a config that differs from a default-constructed one only in what the callback sets. The
// parameter is a plain function pointer, so a lambda passed here can't capture anything.
AIConfig with(void (*change)(AIConfig&)) {
    AIConfig config;
    change(config);
    return config;
}

} // namespace

// Qt Test runs the private slots in declared order and calls a slot once per row of its _data
// partner, with init() before each run. Results therefore must not depend on an earlier test or
// row.
class TestAIConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void decode_data();
    void decode();
    void backend_data();
    void backend();
    void maskedKey_data();
    void maskedKey();
    void presets();
    void saveWritesFileWithoutKey();
    void saveNarrowsAnExistingFile();
    void saveEmptyKeyRemovesItem();
    void missingOrDamagedFileGivesDefaultsWithStoredKey_data();
    void missingOrDamagedFileGivesDefaultsWithStoredKey();
    void unreadableFileIsKeptBeforeTheNextSave_data();
    void unreadableFileIsKeptBeforeTheNextSave();
    void oldKeyMovesIntoStore();
    void oldKeyStaysInFileWhenStoreRefuses();
    void newKeyNeverGoesToFileWhenStoreRefuses();
    void storedKeyWinsAndFileCopyIsDropped();
    void unreadableStoreIsNotNoKey();
    void unreadableStoreDoesNotMoveOldKey();
    void equalityIgnoresKeyError();
};

// Kept copies have to go as well as the file: one test expects ai-config.json to be alone in its
// folder, and others count the copies. Calling take() drops entries an earlier test left waiting,
// which would otherwise show up in a later comparison.
void TestAIConfig::init() {
    QFile::remove(AIConfig::fileURL());
    KeptCopyFiles::removeAll(AIConfig::fileURL());
    KeptCopies::shared().take();
}

void TestAIConfig::decode_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<AIConfig>("expected");

    const AIConfig defaults = AIConfig::defaults();
    QTest::newRow("empty object") << QByteArray("{}") << true << defaults;
    QTest::newRow("only model") << QByteArray(R"({"model":"qwen2.5"})") << true
                                << with([](AIConfig& c) { c.model = "qwen2.5"; });
    // A null counts as a missing member and leaves the default, unlike a value of the wrong type,
    // which fails the whole decode in the rows below.
    QTest::newRow("nulls keep defaults")
        << QByteArray(R"({"enabled":null,"model":null,"backend":null})") << true << defaults;
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"extra":[1,2]})") << true << defaults;
    // The key is still decoded from JSON although save() normally leaves it out. Loading relies on
    // this to pick up a key from an older file.
    QTest::newRow("every key")
        << QByteArray(
               R"({"enabled":false,"backend":"acp","cliPath":"/opt/x","apiKey":"sk-1",)"
               R"("apiKeyEnvName":"K","engineName":"E","baseURL":"https://h/v1","model":"m"})")
        << true << with([](AIConfig& c) {
               c.enabled = false;
               c.backend = AIBackend::acp;
               c.cliPath = "/opt/x";
               c.apiKey = "sk-1";
               c.apiKeyEnvName = "K";
               c.engineName = "E";
               c.baseURL = "https://h/v1";
               c.model = "m";
           });
    // One bad member rejects everything: the valid model "m" is not salvaged. In the rows that
    // don't decode, the defaults only fill the column, since decode() compares configs only when
    // there is one.
    QTest::newRow("text for enabled")
        << QByteArray(R"({"enabled":"yes","model":"m"})") << false << defaults;
    QTest::newRow("number for enabled") << QByteArray(R"({"enabled":1})") << false << defaults;
    QTest::newRow("number for text") << QByteArray(R"({"baseURL":8080})") << false << defaults;
    QTest::newRow("number for apiKey") << QByteArray(R"({"apiKey":12})") << false << defaults;
    QTest::newRow("non-text backend") << QByteArray(R"({"backend":true})") << false << defaults;
    QTest::newRow("not an object") << QByteArray(R"(["http"])") << false << defaults;
    QTest::newRow("not json") << QByteArray("enabled=true") << false << defaults;
}

void TestAIConfig::decode() {
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(AIConfig, expected);
    const std::optional<AIConfig> config = AIConfig::decode(json);
    QCOMPARE(config.has_value(), decodes);
    if (config)
        QCOMPARE(*config, expected);
}

// Text is matched without regard to case, "cli" is read as acp, and unknown or empty text falls
// back to http. Only a backend that isn't text at all makes decoding fail, which decode_data()
// covers.
void TestAIConfig::backend_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<AIBackend>("expected");
    QTest::newRow("acp") << QByteArray(R"({"backend":"acp"})") << AIBackend::acp;
    QTest::newRow("ACP") << QByteArray(R"({"backend":"ACP"})") << AIBackend::acp;
    QTest::newRow("cli") << QByteArray(R"({"backend":"cli"})") << AIBackend::acp;
    QTest::newRow("Cli") << QByteArray(R"({"backend":"Cli"})") << AIBackend::acp;
    QTest::newRow("HTTP") << QByteArray(R"({"backend":"HTTP"})") << AIBackend::http;
    QTest::newRow("other text") << QByteArray(R"({"backend":"ollama"})") << AIBackend::http;
    QTest::newRow("empty text") << QByteArray(R"({"backend":""})") << AIBackend::http;
    QTest::newRow("null") << QByteArray(R"({"backend":null})") << AIBackend::http;
    QTest::newRow("missing") << QByteArray("{}") << AIBackend::http;
}

void TestAIConfig::backend() {
    QFETCH(QByteArray, json);
    QFETCH(AIBackend, expected);
    const std::optional<AIConfig> config = AIConfig::decode(json);
    QVERIFY(config);
    QCOMPARE(config->backend, expected);
}

// Short keys are hidden whole: three characters give six bullets, eight give eight. From nine on,
// the first and last four show around a fixed eight bullets, so "sk-123456" becomes "sk-1", the
// bullets, then "3456", and the mask doesn't tell the length.
void TestAIConfig::maskedKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<AIBackend>("backend");
    QTest::addColumn<QString>("expected");
    const QString b = QStringLiteral("•");
    QTest::newRow("empty, agent") << "" << AIBackend::acp << "未设置（复用本机 WorkBuddy 登录）";
    QTest::newRow("empty, endpoint") << "" << AIBackend::http << "未设置";
    QTest::newRow("three characters") << "abc" << AIBackend::http << b.repeated(6);
    QTest::newRow("eight characters") << "12345678" << AIBackend::http << b.repeated(8);
    QTest::newRow("nine characters")
        << "sk-123456" << AIBackend::http << QStringLiteral("sk-1") + b.repeated(8) + "3456";
    QTest::newRow("Chinese") << "密钥abcdefgh" << AIBackend::acp
                             << QStringLiteral("密钥ab") + b.repeated(8) + "efgh";
    // Each of these is one character made of several code points.
    const QString thumb = QStringLiteral("👍🏽");
    // Three emoji held together by joiners: five code points and eight UTF-16 units, but one
    // character to the user. Eight of them must count as eight, not 64, or the row below would
    // reveal part of the key.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QTest::newRow("three emoji") << QStringLiteral("😀😀😀") << AIBackend::http << b.repeated(6);
    QTest::newRow("eight joined emoji") << family.repeated(8) << AIBackend::http << b.repeated(8);
    QTest::newRow("nine modified emoji") << thumb.repeated(9) << AIBackend::http
                                         << thumb.repeated(4) + b.repeated(8) + thumb.repeated(4);
    // Alternating the two scripts gives nine characters. The cut after four falls behind a family
    // emoji and the last four begin with one, so counting units or code points would split a
    // character.
    const QString ka = QStringLiteral("क");
    QTest::newRow("nine characters, Devanagari and joined emoji")
        << (ka + family).repeated(4) + ka << AIBackend::http
        << (ka + family).repeated(2) + b.repeated(8) + (family + ka).repeated(2);
}

void TestAIConfig::maskedKey() {
    QFETCH(QString, key);
    QFETCH(AIBackend, backend);
    QFETCH(QString, expected);
    AIConfig config;
    config.apiKey = key;
    config.backend = backend;
    QCOMPARE(config.maskedKey(), expected);
}

// Pins the order of the presets as well as their ids; the address check below relies on the last
// one being "ollama". Base URLs must not end in a slash.
void TestAIConfig::presets() {
    QStringList ids;
    for (const AIProvider& provider : AIProvider::all()) {
        ids.append(provider.id);
        QVERIFY2(!provider.baseURL.endsWith('/'), qPrintable(provider.baseURL));
    }
    QCOMPARE(ids, QStringList({"doubao", "deepseek", "openai", "ollama"}));
    QCOMPARE(AIProvider::all().last().baseURL, QStringLiteral("http://127.0.0.1:11434/v1"));
}

void TestAIConfig::saveWritesFileWithoutKey() {
    FakeSecretStore store;
    AIConfig config;
    config.backend = AIBackend::acp;
    config.model = "m";
    config.apiKey = "sk-secret-value";
    config.save(store);

    // The key belongs in the store alone. The raw bytes are searched too, because fileHasKey()
    // would miss the secret under another member name.
    QCOMPARE(store.item, std::optional<QString>("sk-secret-value"));
    const QByteArray bytes = fileBytes();
    QVERIFY(!fileHasKey());
    QVERIFY(!bytes.contains("sk-secret-value"));
    QVERIFY(!bytes.contains('\n'));
    // The file decodes to the same settings with an empty key, since the key is the one thing
    // save() left out.
    AIConfig expected = config;
    expected.apiKey.clear();
    QCOMPARE(AIConfig::decode(bytes), std::optional<AIConfig>(expected));
    // Qt reports the owner's rights twice, as owner and as current user, when the process owns the
    // file. The mask also covers group and others, so any right given to them fails the
    // comparison.
    QCOMPARE(QFileInfo(AIConfig::fileURL()).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
    // Written through a temporary file that is gone afterwards.
    QCOMPARE(QDir(QFileInfo(AIConfig::fileURL()).path()).entryList(QDir::Files),
             QStringList{"ai-config.json"});

    // Loading joins the file and the store again into the config that was saved.
    QCOMPARE(AIConfig::load(store), config);
}

// Starts from a file others can read, to show that saving doesn't carry the old permissions over.
void TestAIConfig::saveNarrowsAnExistingFile() {
    writeConfigFile(R"({"model":"old"})");
    QFile::setPermissions(AIConfig::fileURL(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadOther);
    FakeSecretStore store;
    AIConfig().save(store);
    QVERIFY(!(QFileInfo(AIConfig::fileURL()).permissions() & QFileDevice::ReadOther));
}

// An emptied key after a successful read of the store means the user removed it, so the item goes.
// After a failed read the same empty key must not do this; see unreadableStoreIsNotNoKey().
void TestAIConfig::saveEmptyKeyRemovesItem() {
    FakeSecretStore store;
    store.item = QStringLiteral("sk-old");
    AIConfig config = AIConfig::load(store);
    config.apiKey.clear();
    config.save(store);
    QCOMPARE(store.removes, 1);
    QVERIFY(!store.item);
}

void TestAIConfig::missingOrDamagedFileGivesDefaultsWithStoredKey_data() {
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("wrong type") << QByteArray(R"({"enabled":"no","model":"x"})");
    QTest::newRow("not json") << QByteArray("{");
}

// A damaged file costs the other settings but not the key, which comes from the store. In the
// wrong type row, the model "x" is dropped too.
void TestAIConfig::missingOrDamagedFileGivesDefaultsWithStoredKey() {
    QFETCH(QByteArray, file);
    if (!file.isEmpty())
        writeConfigFile(file);
    FakeSecretStore store;
    store.item = QStringLiteral("sk-stored");
    AIConfig expected;
    expected.apiKey = "sk-stored";
    QCOMPARE(AIConfig::load(store), expected);
    // A key that came from the store isn't written back to it.
    QCOMPARE(store.writes, 0);
}

void TestAIConfig::unreadableFileIsKeptBeforeTheNextSave_data() {
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<bool>("kept");
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("read fine") << QByteArray(R"({"model":"m"})") << false;
    QTest::newRow("cut short") << QByteArray(R"({"enabled":true,"model":"m")") << true;
    // An older key with it, which the defaults no longer hold.
    QTest::newRow("wrong type") << QByteArray(R"({"enabled":"yes","apiKey":"sk-old"})") << true;
}

void TestAIConfig::unreadableFileIsKeptBeforeTheNextSave() {
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);
    // As an older version could leave it: readable by everyone.
    if (!file.isNull()) {
        writeConfigFile(file);
        QVERIFY(::chmod(QFile::encodeName(AIConfig::fileURL()).constData(), 0644) == 0);
    }
    FakeSecretStore store;
    AIConfig config = AIConfig::load(store);
    // Loading only reads here: damaged bytes stay as they are, and no copy is made until a save is
    // about to replace them.
    QCOMPARE(fileBytes(), file);
    QVERIFY(KeptCopyFiles::paths(AIConfig::fileURL()).isEmpty());

    config.model = "m2";
    config.save(store);
    QCOMPARE(AIConfig::load(store).model, QStringLiteral("m2"));
    if (!kept) {
        QVERIFY(KeptCopyFiles::paths(AIConfig::fileURL()).isEmpty());
        QVERIFY(KeptCopies::shared().take().isEmpty());
        return;
    }
    QCOMPARE(KeptCopyFiles::contents(AIConfig::fileURL()), QList<QByteArray>{file});
    const QString copy = KeptCopyFiles::paths(AIConfig::fileURL()).constFirst();
    // The pending list must name the original and its copy exactly once; this also empties it for
    // whatever follows.
    QCOMPARE(KeptCopies::shared().take(), (QList<KeptCopies::Copy>{{AIConfig::fileURL(), copy}}));
    // The copy may hold the older key: its owner's alone, as the new file is.
    QCOMPARE(modeOf(copy) & ~0600, 0u);
    // The new file must be exactly 0600, although the file it replaces was 0644.
    QCOMPARE(modeOf(AIConfig::fileURL()), 0600u);

    // Saved once, the file reads: the next save keeps nothing more.
    config.save(store);
    QCOMPARE(KeptCopyFiles::paths(AIConfig::fileURL()), QStringList{copy});

    // Spoilt again later: kept on its own, the first copy untouched.
    const QByteArray later = file + "\n,";
    // Adding a stray comma keeps the content invalid in both rows. There is no load before the
    // next save, so save() has to judge the file on disk itself rather than rely on what an
    // earlier load found.
    writeConfigFile(later);
    config.save(store);
    const QList<QByteArray> copies = KeptCopyFiles::contents(AIConfig::fileURL());
    // Compared without regard to order, as only the survival of both contents matters.
    QCOMPARE(copies.size(), 2);
    QVERIFY(copies.contains(file) && copies.contains(later));
}

// Loading has side effects here: the key is written to the store and the file is rewritten without
// it, with the other settings intact.
void TestAIConfig::oldKeyMovesIntoStore() {
    writeConfigFile(R"({"model":"m","apiKey":"sk-from-file"})");
    FakeSecretStore store;
    const AIConfig config = AIConfig::load(store);
    QCOMPARE(config.apiKey, QStringLiteral("sk-from-file"));
    QCOMPARE(config.model, QStringLiteral("m"));
    QCOMPARE(store.item, std::optional<QString>("sk-from-file"));
    QVERIFY(!fileHasKey());
    QCOMPARE(AIConfig::decode(fileBytes())->model, QStringLiteral("m"));
}

void TestAIConfig::oldKeyStaysInFileWhenStoreRefuses() {
    const QByteArray old = R"({"model":"m","apiKey":"sk-from-file"})";
    writeConfigFile(old);
    FakeSecretStore store;
    store.failWrite = true;
    const AIConfig config = AIConfig::load(store);
    QCOMPARE(config.apiKey, QStringLiteral("sk-from-file"));
    // The fake counts the refused attempt too, so this shows that the move was tried. The file
    // must keep its key then, as it is the only lasting copy.
    QCOMPARE(store.writes, 1);
    QVERIFY(fileHasKey());

    // A later save while the store still refuses keeps the key where it was.
    AIConfig edited = config;
    edited.model = "m2";
    edited.save(store);
    QCOMPARE(AIConfig::decode(fileBytes())->model, QStringLiteral("m2"));
    QCOMPARE(AIConfig::decode(fileBytes())->apiKey, QStringLiteral("sk-from-file"));

    // Once the store works, the next load finishes the move.
    store.failWrite = false;
    QCOMPARE(AIConfig::load(store).apiKey, QStringLiteral("sk-from-file"));
    QCOMPARE(store.item, std::optional<QString>("sk-from-file"));
    QVERIFY(!fileHasKey());
}

// The counterpart of the test above: a key that was already in the file may stay there, but one
// that never was must not be put there as a fallback. The other settings are still saved.
void TestAIConfig::newKeyNeverGoesToFileWhenStoreRefuses() {
    FakeSecretStore store;
    store.failWrite = true;
    AIConfig config;
    config.apiKey = "sk-new";
    config.save(store);
    QVERIFY(!fileBytes().isEmpty());
    QVERIFY(!fileBytes().contains("sk-new"));
}

// With a key in both places, the store's counts as current. The file's copy is removed without
// overwriting the store.
void TestAIConfig::storedKeyWinsAndFileCopyIsDropped() {
    writeConfigFile(R"({"apiKey":"sk-stale"})");
    FakeSecretStore store;
    store.item = QStringLiteral("sk-current");
    QCOMPARE(AIConfig::load(store).apiKey, QStringLiteral("sk-current"));
    QCOMPARE(store.item, std::optional<QString>("sk-current"));
    QVERIFY(!fileHasKey());
}

void TestAIConfig::unreadableStoreIsNotNoKey() {
    writeConfigFile(R"({"model":"m"})");
    FakeSecretStore store;
    store.item = QStringLiteral("sk-kept");
    store.failRead = true;
    AIConfig config = AIConfig::load(store);
    // keyError is what tells "could not read the key" from "there is no key"; apiKey is empty in
    // both cases.
    QVERIFY(!config.keyError.isEmpty());
    QVERIFY(config.apiKey.isEmpty());
    QCOMPARE(config.model, QStringLiteral("m"));

    // Saving other settings leaves the stored item alone.
    config.model = "m2";
    // The config still carries the keyError from loading, and its empty key must not be taken for
    // a removal. Otherwise changing the model would delete a key the user still has.
    config.save(store);
    QCOMPARE(store.removes, 0);
    QCOMPARE(store.writes, 0);
    QCOMPARE(store.item, std::optional<QString>("sk-kept"));
    QCOMPARE(AIConfig::decode(fileBytes())->model, QStringLiteral("m2"));

    // A key the user enters replaces it.
    config.apiKey = "sk-typed";
    // Reading still fails at this point, but that doesn't block a write once there is a key to
    // store.
    config.save(store);
    QCOMPARE(store.item, std::optional<QString>("sk-typed"));
}

// The store may hold a newer key that can't be seen right now, so moving the file's key could
// overwrite it. The file's key is used for this run and stays where it is.
void TestAIConfig::unreadableStoreDoesNotMoveOldKey() {
    writeConfigFile(R"({"apiKey":"sk-from-file"})");
    FakeSecretStore store;
    store.failRead = true;
    const AIConfig config = AIConfig::load(store);
    QCOMPARE(config.apiKey, QStringLiteral("sk-from-file"));
    // The error text must not repeat the key.
    QVERIFY(!config.keyError.contains("sk-from-file"));
    QCOMPARE(store.writes, 0);
    QVERIFY(fileHasKey());
}

// Since equality skips keyError, comparing whole configs says nothing about it, and tests that
// care must check it directly. The cliPath change shows that other fields still count.
void TestAIConfig::equalityIgnoresKeyError() {
    AIConfig a;
    AIConfig b;
    b.keyError = "x";
    QCOMPARE(a, b);
    b.cliPath = "/x";
    QVERIFY(!(a == b));
}

ORVANE_TEST_MAIN(TestAIConfig)
#include "tst_aiconfig.moc"
