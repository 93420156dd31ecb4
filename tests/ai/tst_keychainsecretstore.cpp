/*
 * Takes KeychainSecretStore through a full round trip, uses it from more than one thread, and has
 * AIConfig move an API key out of its file into the store. The run is skipped unless
 * org.freedesktop.secrets has an owner on the session bus. Around each test, init builds a store
 * under a fresh random name and deletes the config file, and cleanup removes the stored item, so
 * the tests do not depend on their order.
 */
#include "TestMain.h"

#include "ai/AIConfig.h"
#include "ai/KeychainSecretStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <memory>

// Against the real Secret Service of the session bus (make test provides one
// with an unlocked keyring), on an item of its own so nothing else is touched.
class TestKeychainSecretStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writeReadReplaceRemove();
    void worksFromAnyThread();
    void oldKeyMovesIntoKeychain();

private:
    std::unique_ptr<KeychainSecretStore> m_store;
};

namespace {

// Asks the bus daemon whether the name has an owner at this moment, which does not show that the
// keyring is unlocked. A missing dbus-send, an error exit and ten seconds without a finish all
// count as no.
bool secretServiceAnswers() {
    QProcess ask;
    ask.setStandardInputFile(QProcess::nullDevice());
    ask.start(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"),
               QStringLiteral("--dest=org.freedesktop.DBus"),
               QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
               QStringLiteral("string:org.freedesktop.secrets")});
    if (!ask.waitForFinished(10000) || ask.exitCode() != 0)
        return false;
    return ask.readAllStandardOutput().contains("boolean true");
}

} // namespace

void TestKeychainSecretStore::initTestCase() {
    if (!secretServiceAnswers())
        QSKIP("no Secret Service answers on the session bus (make test starts one)");
}

void TestKeychainSecretStore::init() {
    QFile::remove(AIConfig::fileURL());
    m_store = std::make_unique<KeychainSecretStore>(
        QStringLiteral("orvane-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        QStringLiteral("ai-api-key"));
}

// QtTest calls this after a failed test too, so an assertion that returns early does not leave the
// item in the keyring.
void TestKeychainSecretStore::cleanup() {
    if (m_store)
        m_store->remove();
    m_store.reset();
}

void TestKeychainSecretStore::writeReadReplaceRemove() {
    SecretStore::ReadResult read = m_store->read();
    // A missing item is not an error: the error stays empty and the secret is unset, which tells
    // it apart from a failed read.
    QCOMPARE(read.error, QString());
    QVERIFY(!read.secret);

    QCOMPARE(m_store->write(QStringLiteral("sk-first 密钥 👍🏽")), QString());
    read = m_store->read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.secret, std::optional<QString>("sk-first 密钥 👍🏽"));

    QCOMPARE(m_store->write(QStringLiteral("sk-second")), QString());
    QCOMPARE(m_store->read().secret, std::optional<QString>("sk-second"));

    QCOMPARE(m_store->remove(), QString());
    read = m_store->read();
    QCOMPARE(read.error, QString());
    QVERIFY(!read.secret);
    // Removing what is not there is no failure.
    QCOMPARE(m_store->remove(), QString());
}

void TestKeychainSecretStore::worksFromAnyThread() {
    // First use on a worker thread that then ends, as when the AI entry point is
    // first reached from a background task; later calls come from elsewhere.
    QString written = QStringLiteral("not run");
    // The result starts as "not run", so an empty string proves that the lambda ran. It is written
    // by reference, so wait() has to return before this thread reads it.
    std::unique_ptr<QThread> worker(
        QThread::create([&] { written = m_store->write(QStringLiteral("sk-threaded")); }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(written, QString());
    QCOMPARE(m_store->read().secret, std::optional<QString>("sk-threaded"));

    std::optional<QString> readThere;
    worker.reset(QThread::create([&] { readThere = m_store->read().secret; }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(readThere, std::optional<QString>("sk-threaded"));
}

void TestKeychainSecretStore::oldKeyMovesIntoKeychain() {
    {
        // The inner block closes the file, which flushes it before load reads it.
        QFile file(AIConfig::fileURL());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"baseURL":"https://h/v1","apiKey":"sk-from-old-file"})");
    }
    // One load has to do both: return the old key and put it into the store.
    const AIConfig config = AIConfig::load(*m_store);
    QCOMPARE(config.keyError, QString());
    QCOMPARE(config.apiKey, QStringLiteral("sk-from-old-file"));
    QCOMPARE(config.baseURL, QStringLiteral("https://h/v1"));
    QCOMPARE(m_store->read().secret, std::optional<QString>("sk-from-old-file"));

    QFile file(AIConfig::fileURL());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The search of the raw bytes would find the key under another field name too; the JSON check
    // also rejects an apiKey field that was merely emptied.
    QVERIFY(!bytes.contains("sk-from-old-file"));
    QVERIFY(!QJsonDocument::fromJson(bytes).object().contains(QStringLiteral("apiKey")));
    QCOMPARE(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // And back: the next load reads it from the keychain alone.
    QCOMPARE(AIConfig::load(*m_store), config);
}

ORVANE_TEST_MAIN(TestKeychainSecretStore)
#include "tst_keychainsecretstore.moc"
