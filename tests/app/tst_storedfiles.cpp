#include "BoundedCall.h"
#include "FakeSecretStore.h"
#include "TestMain.h"
#include "TmpfsMount.h"
#include "UserDefaultsFile.h"

#include "ai/AIConfig.h"
#include "ai/ServeConsole.h"
#include "ai/WorkBuddyRuntime.h"
#include "app/AppState.h"
#include "platform/UserDefaults.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Every file the application keeps and writes over whole, each read and
// written through the application's own code, as at start and at a save.
struct StoredFile {
    QString (*path)();
    std::function<void()> read;
    // Writes the file's version `version`: whether the writer told a success, or
    // nothing when it tells nothing.
    std::function<std::optional<bool>(int version)> write;
};

FakeSecretStore& secrets() {
    static FakeSecretStore store;
    return store;
}

QString seenFile() {
    return CrashReporter::supportDir() + QStringLiteral("/crash-seen.json");
}

QString flagFile() {
    return CrashReporter::supportDir() + QStringLiteral("/session.flag");
}

const QMap<QString, StoredFile>& storedFiles() {
    static const QMap<QString, StoredFile> files{
        {QStringLiteral("ai-config.json"),
         {&AIConfig::fileURL, [] { AIConfig::load(secrets()); },
          [](int version) -> std::optional<bool> {
              AIConfig config;
              config.model = QStringLiteral("model-%1").arg(version);
              return config.save(secrets()).ok;
          }}},
        {QStringLiteral("targets.json"),
         {&AppState::targetsFile, [] { AppState::readTargetsFile(); },
          [](int version) -> std::optional<bool> {
              ArchiveTarget target;
              target.name = QStringLiteral("NAS %1").arg(version);
              target.remotePath = QStringLiteral("/volume1/archive");
              return AppState::writeTargetsFile({target}).ok;
          }}},
        {QStringLiteral("crash-seen.json"),
         {&seenFile, [] { CrashReporter::newReports(); },
          [](int version) -> std::optional<bool> {
              CrashReporter::markSeen(
                  {{QStringLiteral("Orvane-%1.ips").arg(version), {}, {}, {}, {}, {}}});
              return std::nullopt;
          }}},
        {QStringLiteral("session.flag"),
         {&flagFile, [] { CrashReporter::hasStaleSession(); },
          [](int) -> std::optional<bool> {
              CrashReporter::beginSession();
              return std::nullopt;
          }}},
        {QStringLiteral("user defaults"),
         {&UserDefaultsFile::path, [] { UserDefaults::text(QStringLiteral("analyticsEndpoint")); },
          [](int version) -> std::optional<bool> {
              return UserDefaults::setValue(QStringLiteral("analyticsEndpoint"),
                                            QStringLiteral("https://%1.example/in").arg(version));
          }}},
        // Rewritten at each start of the agent server.
        {QStringLiteral("wb-serve.log"),
         {&WorkBuddyRuntime::logURL, [] {},
          [](int version) -> std::optional<bool> {
              ServeConsole::startLog(WorkBuddyRuntime::logURL(),
                                     QByteArray("=== start ") + QByteArray::number(version) + "\n");
              ServeConsole(WorkBuddyRuntime::logURL(), {}).feed("listening\n");
              return std::nullopt;
          }}},
    };
    return files;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isFifo(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// An opening of the FIFO from both ends at once lets through whoever waits at
// either end: a reader then reads the end of the file.
void letThrough(const QString& fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

class TestStoredFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A writer let through a FIFO by the test may find no reader there.
    void initTestCase() { ::signal(SIGPIPE, SIG_IGN); }

    void fullDiskLeavesTheFileAsItWas_data();
    void fullDiskLeavesTheFileAsItWas();
    void fifoAtTheNameIsNeverOpened_data();
    void fifoAtTheNameIsNeverOpened();
};

void TestStoredFiles::fullDiskLeavesTheFileAsItWas_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("room"); // bytes left on the disk
    for (const QString& name : storedFiles().keys()) {
        // A log the next start rewrites anyway.
        if (name != QLatin1String("wb-serve.log"))
            QTest::newRow(qPrintable(name)) << name << qint64(0);
    }
    // Qt's settings take a lock file before they write: room for that alone.
    QTest::newRow("user defaults, room for a lock file")
        << QStringLiteral("user defaults") << qint64(4096);
}

void TestStoredFiles::fullDiskLeavesTheFileAsItWas() {
    QFETCH(QString, name);
    QFETCH(qint64, room);
    const StoredFile& stored = storedFiles()[name];
    const QString path = stored.path();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    TmpfsMount disk(TmpfsMount::Over{folder});
    if (!disk.mount(QStringLiteral("256k")))
        QSKIP(qPrintable(disk.reason()));
    QVERIFY(stored.write(1) != false);
    const QByteArray first = bytesOf(path);
    QVERIFY(!first.isEmpty());

    QVERIFY(disk.fillUp(room));
    stored.read();
    QVERIFY2(stored.write(2) != true, "a write that did not go through was told as done");
    QCOMPARE(bytesOf(path), first);
    // Nothing half-written is left beside it.
    QStringList expected{QStringLiteral("fill"), QFileInfo(path).fileName()};
    expected.sort();
    QCOMPARE(QDir(folder).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
}

void TestStoredFiles::fifoAtTheNameIsNeverOpened_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : storedFiles().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TestStoredFiles::fifoAtTheNameIsNeverOpened() {
    QFETCH(QString, name);
    const StoredFile stored = storedFiles()[name];
    const QString path = stored.path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    const auto told = callWithin(
        10s,
        [stored] {
            stored.read();
            return stored.write(1);
        },
        [path] { letThrough(path); });
    QVERIFY2(told, "reading or writing it waited on the FIFO");
    QVERIFY2(*told != true, "a write that did not go through was told as done");
    // Not written over either: whatever put it there may still want it.
    QVERIFY(isFifo(path));
    QVERIFY(QFile::remove(path));
}

ORVANE_TEST_MAIN(TestStoredFiles)

#include "tst_storedfiles.moc"
