#include "TestMain.h"

#include "DiskImage.h"
#include "KeptCopyFiles.h"
#include "UserDefaultsFile.h"
#include "platform/KeptCopies.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <QProcess>

#include <cstdio>
#include <thread>

namespace {
// Set in a child process of this test: the store it writes as Qt writes it.
constexpr char kWriterChild[] = "OV_USERDEFAULTS_WRITER_STORE";
} // namespace

// Against the real QSettings store, an INI file under XDG_CONFIG_HOME here.
// QSettings reports a file it cannot parse (a section header left open, a line
// that is no setting) only to the first settings object that reads it, and its
// next write keeps only what it could parse.
class TestUserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QFile::remove(UserDefaultsFile::path());
        KeptCopyFiles::removeAll(UserDefaultsFile::path());
        KeptCopies::shared().take();
    }

    void storeInTheConfigFolder() {
        QCOMPARE(UserDefaultsFile::path(),
                 TempHome::instance()->file(QStringLiteral(".config/Orvane/Orvane.conf")));
    }

    void unparsableStoreIsKeptBeforeTheNextWrite_data() {
        QTest::addColumn<QByteArray>("earlier"); // null: none read before
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readFirst");
        const QByteArray openHeader = "[General\nanalyticsEndpoint=https://stats.example/in\n";
        const QByteArray cutOff = "[General]\nupdateAutoCheck=true\n[";
        QTest::newRow("section header left open, read first") << QByteArray() << openHeader << true;
        QTest::newRow("section header left open, written at once")
            << QByteArray() << openHeader << false;
        QTest::newRow("cut off after a bracket") << QByteArray() << cutOff << true;
        // Qt parses a section's lines only when a key of it is first asked for.
        const QByteArray strayLine = "[General]\nnot a setting\nupdateAutoCheck=true\n";
        const QByteArray strayLater = "[General]\nupdateAutoCheck=true\n[Other]\nnot a setting\n";
        QTest::newRow("a line that is no setting, read first") << QByteArray() << strayLine << true;
        QTest::newRow("a line that is no setting, written at once")
            << QByteArray() << strayLine << false;
        QTest::newRow("a line that is no setting in a later section")
            << QByteArray() << strayLater << true;
        // Only what stands at the write is kept; the version read before is gone.
        QTest::newRow("spoilt another way since an unparsable read")
            << cutOff << openHeader << false;
    }

    void unparsableStoreIsKeptBeforeTheNextWrite() {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readFirst);
        if (!earlier.isNull()) {
            UserDefaultsFile::write(earlier);
            UserDefaults::boolean(QStringLiteral("updateAutoCheck"));
        }
        UserDefaultsFile::write(bytes);
        if (readFirst) {
            UserDefaults::text(QStringLiteral("analyticsEndpoint"));
            UserDefaults::boolean(QStringLiteral("updateAutoCheck"));
            QCOMPARE(UserDefaultsFile::read(), bytes);
        }

        UserDefaults::setValue(QStringLiteral("updateLastCheckAt"), 1'700'000'000.0);
        QCOMPARE(KeptCopyFiles::contents(UserDefaultsFile::path()), QList<QByteArray>{bytes});
        const QString kept = KeptCopyFiles::paths(UserDefaultsFile::path()).constFirst();
        QCOMPARE(KeptCopies::shared().take(),
                 (QList<KeptCopies::Copy>{{UserDefaultsFile::path(), kept}}));
        QCOMPARE(UserDefaults::number(QStringLiteral("updateLastCheckAt")), 1'700'000'000.0);

        // Once written the store reads, and the next write keeps nothing more.
        UserDefaults::remove(QStringLiteral("updateLastCheckAt"));
        QCOMPARE(KeptCopyFiles::paths(UserDefaultsFile::path()), QStringList{kept});

        // Spoilt again later: kept on its own, the first copy untouched.
        const QByteArray later = bytes + "\n[Later\n";
        UserDefaultsFile::write(later);
        UserDefaults::text(QStringLiteral("analyticsEndpoint"));
        UserDefaults::setValue(QStringLiteral("updateAutoCheck"), false);
        const QList<QByteArray> copies = KeptCopyFiles::contents(UserDefaultsFile::path());
        QCOMPARE(copies.size(), 2);
        QVERIFY(copies.contains(bytes) && copies.contains(later));
        QCOMPARE(KeptCopies::shared().take().size(), 1);
    }

    void readableOrMissingStoreIsNotKept_data() {
        QTest::addColumn<QByteArray>("earlier"); // null: none read before
        QTest::addColumn<QByteArray>("bytes");   // null: no file
        const QByteArray readable("[General]\nupdateAutoCheck=true\n");
        const QByteArray openHeader("[General\nupdateAutoCheck=true\n");
        QTest::newRow("missing") << QByteArray() << QByteArray();
        QTest::newRow("as the store writes it") << QByteArray() << readable;
        // As a person resetting or mending the file would, after it was read.
        QTest::newRow("removed after an unparsable read") << openHeader << QByteArray();
        QTest::newRow("repaired after an unparsable read") << openHeader << readable;
    }

    void readableOrMissingStoreIsNotKept() {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, bytes);
        if (!earlier.isNull()) {
            UserDefaultsFile::write(earlier);
            UserDefaults::boolean(QStringLiteral("updateAutoCheck"));
        }
        if (bytes.isNull())
            QFile::remove(UserDefaultsFile::path());
        else
            UserDefaultsFile::write(bytes);
        UserDefaults::boolean(QStringLiteral("updateAutoCheck"));
        UserDefaults::setValue(QStringLiteral("updateAutoCheck"), false);
        QVERIFY(UserDefaultsFile::read().contains("updateAutoCheck=false"));
        QCOMPARE(UserDefaults::boolean(QStringLiteral("updateAutoCheck")), false);
        QVERIFY(KeptCopyFiles::paths(UserDefaultsFile::path()).isEmpty());
        QVERIFY(KeptCopies::shared().take().isEmpty());
    }

    void writersAtOnceKeepEachOthersValues_data() {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("another thread") << false;
        // Qt's own settings in a process of their own, as another instance or an
        // older version of the application writes.
        QTest::newRow("another process") << true;
    }

    // Each writer sets keys of its own, both at once.
    void writersAtOnceKeepEachOthersValues() {
        constexpr int kKeys = 100;
        const auto key = [](char writer, int n) {
            return QStringLiteral("%1%2").arg(QLatin1Char(writer)).arg(n);
        };
        if (const QString store = qEnvironmentVariable(kWriterChild); !store.isEmpty()) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
            for (int n = 0; n < kKeys; ++n) {
                QSettings settings(store, QSettings::IniFormat);
                settings.setValue(key('b', n), n);
                settings.sync();
            }
            return;
        }
        QFETCH(bool, otherProcess);
        std::thread thread;
        QProcess child;
        if (otherProcess) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kWriterChild), UserDefaultsFile::path());
            child.setProcessEnvironment(environment);
            child.setStandardInputFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("writersAtOnceKeepEachOthersValues:another process")});
            // Its writes begin about now.
            while (!child.canReadLine() && child.waitForReadyRead(60000)) {
            }
        } else {
            thread = std::thread([&] {
                for (int n = 0; n < kKeys; ++n)
                    UserDefaults::setValue(key('b', n), n);
            });
        }
        const int written = kKeys;
        for (int n = 0; n < written; ++n)
            UserDefaults::setValue(key('a', n), n);
        if (thread.joinable())
            thread.join();
        if (otherProcess) {
            QVERIFY(child.waitForFinished(120000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
        }

        const QSettings stored(UserDefaultsFile::path(), QSettings::IniFormat);
        QStringList lost;
        for (int n = 0; n < written; ++n) {
            if (stored.value(key('a', n)) != QVariant(QString::number(n)))
                lost << key('a', n);
        }
        for (int n = 0; n < kKeys; ++n) {
            if (stored.value(key('b', n)) != QVariant(QString::number(n)))
                lost << key('b', n);
        }
        QVERIFY2(
            lost.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 lost: ").arg(lost.size()).arg(written + kKeys) +
                       lost.mid(0, 20).join(u' ')));
    }

    // Each write is read back at once, also where the disk keeps whole seconds
    // (ext4 with small inodes): Qt tells a file it has read before by its size
    // and time alone, and the values here all have the same length.
    void writeIsReadBackOnADiskOfWholeSeconds() {
        DiskImage disk;
        if (!disk.format(8 << 20, QStringLiteral("mkfs.ext4"),
                         {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                          QStringLiteral("128")}) ||
            !disk.mount({{QStringLiteral("-o"), QStringLiteral("loop")}}))
            QSKIP(qPrintable(disk.reason()));
        const QString folder = QFileInfo(UserDefaultsFile::path()).absolutePath();
        const QString aside = folder + QStringLiteral(".aside");
        QVERIFY(QDir().rename(folder, aside));
        struct PutBack {
            QString folder, aside;
            ~PutBack() {
                QFile::remove(folder);
                QDir().rename(aside, folder);
            }
        } putBack{folder, aside};
        QVERIFY(QFile::link(disk.path(), folder));
        for (int round = 0; round < 6; ++round) {
            const QString endpoint = QStringLiteral("https://%1.example/in").arg(round % 2);
            QVERIFY(UserDefaults::setValue(QStringLiteral("analyticsEndpoint"), endpoint));
            QCOMPARE(UserDefaults::text(QStringLiteral("analyticsEndpoint")), endpoint);
        }
    }
};

ORVANE_TEST_MAIN(TestUserDefaults)

#include "tst_userdefaults.moc"
