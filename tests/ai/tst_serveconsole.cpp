#include "TestMain.h"

#include "ai/ServeConsole.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QByteArray kToken = "Ab3_-xYz0123456789qrs";
const QByteArray kKey = "sk-live-5ecret";

int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fed {
    QByteArray log;
    std::optional<QString> password;
};

// Feeds `chunks` to a fresh console, then stops collecting.
Fed feedAll(const QList<QByteArray>& chunks, const QString& logPath) {
    ServeConsole::startLog(logPath, "");
    ServeConsole console(logPath, QString::fromUtf8(kKey));
    for (const QByteArray& chunk : chunks)
        console.feed(chunk);
    console.stopCollecting();
    return {readFile(logPath), console.password()};
}

} // namespace

class TestServeConsole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secretsNeverLogged_data();
    void secretsNeverLogged();
    void logFileIsPrivate();
    void invalidChunkIgnored();
    void nothingKeptAfterStop();
};

void TestServeConsole::secretsNeverLogged_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("password");

    QTest::newRow("plain lines") << QByteArray("starting\nready\n")
                                 << QByteArray("starting\nready\n") << QString();
    QTest::newRow("password line")
        << "boot\nPassword " + kToken + "\nlistening\n"
        << QByteArray("boot\nlistening\n") << QString::fromLatin1(kToken);
    QTest::newRow("word and token on two lines")
        << "boot\nPassword\n" + kToken + "\nlistening\n"
        << QByteArray("boot\nlistening\n") << QString::fromLatin1(kToken);
    QTest::newRow("blank lines between word and token")
        << "Password\n\n \t\n" + kToken + " tail\nnext\n"
        << QByteArray("next\n") << QString::fromLatin1(kToken);
    QTest::newRow("CR LF line ends")
        << "boot\r\nPassword " + kToken + "\r\nlistening\r\n"
        << QByteArray("boot\r\nlistening\r\n") << QString::fromLatin1(kToken);
    QTest::newRow("token too short")
        << QByteArray("Password abc123\nok\n") << QByteArray("Password abc123\nok\n") << QString();
    QTest::newRow("the word alone") << QByteArray("Password reset required\n")
                                    << QByteArray("Password reset required\n") << QString();
    QTest::newRow("two password lines")
        << "Password " + kToken + "\nmid\nPassword " + kToken + "Z\nend\n"
        << QByteArray("mid\nend\n") << QString::fromLatin1(kToken);
    QTest::newRow("API key line") << "using " + kKey + " now\nready\n"
                                  << QByteArray("ready\n") << QString();
    QTest::newRow("multi-byte text around the password")
        << "中文日志：准备就绪\n密码 Password " + kToken + " 😀\n尾巴\n"
        << QByteArray("中文日志：准备就绪\n尾巴\n") << QString::fromLatin1(kToken);
    QTest::newRow("unfinished last line") << QByteArray("a\nb") << QByteArray("a\nb") << QString();
    // Until something follows the token, it may not be whole yet.
    QTest::newRow("unfinished password line")
        << "a\nPassword " + kToken << QByteArray("a\n") << QString();
    QTest::newRow("word left waiting for its token")
        << QByteArray("a\nPassword\n\n") << QByteArray("a\n") << QString();
    QTest::newRow("part of a token left waiting")
        << QByteArray("a\nPassword\nAb3_-x") << QByteArray("a\n") << QString();
}

// Whatever the chunking (every split into two, and byte by byte), the same log.
void TestServeConsole::secretsNeverLogged() {
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, log);
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    const std::optional<QString> expected =
        password.isEmpty() ? std::nullopt : std::optional<QString>(password);

    for (qsizetype split = 0; split <= output.size(); ++split) {
        const Fed fed = feedAll({output.left(split), output.mid(split)}, path);
        QVERIFY2(fed.log == log, qPrintable(QStringLiteral("split at %1: ").arg(split) +
                                            QString::fromUtf8(fed.log)));
        QCOMPARE(fed.password, expected);
    }
    QList<QByteArray> bytes;
    for (char c : output)
        bytes.append(QByteArray(1, c));
    const Fed fed = feedAll(bytes, path);
    QCOMPARE(fed.log, log);
    QCOMPARE(fed.password, expected);
}

void TestServeConsole::logFileIsPrivate() {
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    QFile wide(path);
    QVERIFY(wide.open(QIODevice::WriteOnly));
    wide.write("old contents\n");
    wide.close();
    QVERIFY(wide.setPermissions(wide.permissions() | QFile::ReadOther | QFile::ReadGroup));

    ServeConsole::startLog(path, "=== header ===\n");
    QCOMPARE(readFile(path), QByteArray("=== header ===\n"));
    QCOMPARE(modeOf(path), 0600);

    // A log removed while the server starts is made again, just as private.
    QVERIFY(QFile::remove(path));
    ServeConsole console(path, {});
    console.feed("line\n");
    QCOMPARE(readFile(path), QByteArray("line\n"));
    QCOMPARE(modeOf(path), 0600);
}

void TestServeConsole::invalidChunkIgnored() {
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    const Fed fed = feedAll({"one\n", "\xff\xfe broken\n", "two\n"}, path);
    QCOMPARE(fed.log, QByteArray("one\ntwo\n"));
}

void TestServeConsole::nothingKeptAfterStop() {
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    ServeConsole::startLog(path, "");
    ServeConsole console(path, {});
    console.feed("before\n");
    console.stopCollecting();
    console.feed("after\nPassword " + kToken + "\n");
    QCOMPARE(readFile(path), QByteArray("before\n"));
    QCOMPARE(console.collected(), QStringLiteral("before\n"));
    QCOMPARE(console.password(), std::nullopt);
}

ORVANE_TEST_MAIN(TestServeConsole)
#include "tst_serveconsole.moc"
