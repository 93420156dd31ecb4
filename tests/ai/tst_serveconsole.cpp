/*
 * Feeds server output to ServeConsole in many different cuts and checks what comes out: the log
 * file, the collected text and the password found after the word Password. Lines that hold the
 * password or the API key must stay out of the log, however the bytes were divided. startLog
 * empties the file first, feed then adds to it, and stopCollecting ends the intake, after which
 * the tests read the final state. Further tests cover the file's permissions, undecodable input
 * and the size bound on endless output.
 */
#include "TestMain.h"

#include "ai/ServeConsole.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// 21 characters, more than the 16 a password needs, with an underscore and a hyphen to show that
// both belong to a token. The console has to discover this one, whereas kKey is handed to its
// constructor.
const QByteArray kToken = "Ab3_-xYz0123456789qrs";
const QByteArray kKey = "sk-live-5ecret";

// Keeps the nine permission bits and drops the file type. A failed stat gives -1, which cannot
// equal an expected mode.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A file that cannot be opened reads the same as an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The final state after one run; the password is unset when none was recognised.
struct Fed {
    QByteArray log;
    std::optional<QString> password;
};

// Feeds `chunks` to a fresh console, then stops collecting.
Fed feedAll(const QList<QByteArray>& chunks, const QString& logPath) {
    // The same path is used for run after run, so the log has to be emptied here or the lines of
    // the previous cut would still be in it.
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
    void outputWithoutEndIsBounded_data();
    void outputWithoutEndIsBounded();
};

// An empty password column means that none may be found. The expected logs show that a line with a
// secret is dropped whole, not masked.
void TestServeConsole::secretsNeverLogged_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("password");

    QTest::newRow("plain lines") << QByteArray("starting\nready\n")
                                 << QByteArray("starting\nready\n") << QString();
    QTest::newRow("password line")
        << "boot\nPassword " + kToken + "\nlistening\n"
        << QByteArray("boot\nlistening\n") << QString::fromLatin1(kToken);
    // The token may follow on a later line; then the line with the word and the line with the
    // token both go.
    QTest::newRow("word and token on two lines")
        << "boot\nPassword\n" + kToken + "\nlistening\n"
        << QByteArray("boot\nlistening\n") << QString::fromLatin1(kToken);
    QTest::newRow("blank lines between word and token")
        << "Password\n\n \t\n" + kToken + " tail\nnext\n"
        << QByteArray("next\n") << QString::fromLatin1(kToken);
    QTest::newRow("CR LF line ends")
        << "boot\r\nPassword " + kToken + "\r\nlistening\r\n"
        << QByteArray("boot\r\nlistening\r\n") << QString::fromLatin1(kToken);
    // Six characters are too few for a password, so nothing is found and the line stays in the
    // log.
    QTest::newRow("token too short")
        << QByteArray("Password abc123\nok\n") << QByteArray("Password abc123\nok\n") << QString();
    QTest::newRow("the word alone") << QByteArray("Password reset required\n")
                                    << QByteArray("Password reset required\n") << QString();
    // The first password is kept as the result, but the second line is dropped as well.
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
    // The word may still be followed by a token, so its line is withheld even when the output ends
    // there.
    QTest::newRow("word left waiting for its token")
        << QByteArray("a\nPassword\n\n") << QByteArray("a\n") << QString();
    QTest::newRow("part of a token left waiting")
        << QByteArray("a\nPassword\nAb3_-x") << QByteArray("a\n") << QString();
    // Once known, the password is a secret wherever it stands.
    QTest::newRow("password repeated on a later line")
        << "Password " + kToken + "\nconnect http://127.0.0.1/?t=" + kToken + "&x=1\nready\n"
        << QByteArray("ready\n") << QString::fromLatin1(kToken);
    QTest::newRow("password repeated in an unfinished line")
        << "Password " + kToken + "\nready\nagain " + kToken << QByteArray("ready\n")
        << QString::fromLatin1(kToken);
    QTest::newRow("password inside a longer word later")
        << "Password " + kToken + "\nx" + kToken + "y\nready\n"
        << QByteArray("ready\n") << QString::fromLatin1(kToken);
    // The token appears before anything marks it as the password. The console therefore cannot log
    // a line with a long run at once; it has to wait until it knows what the password is.
    QTest::newRow("password printed before its line")
        << "token " + kToken + "\nboot\nPassword " + kToken + "\nready\n"
        << QByteArray("boot\nready\n") << QString::fromLatin1(kToken);
    // The counterpart: a run of 20 characters could have been the password, and its line must come
    // out in its old place once another token proves to be it.
    QTest::newRow("a long word that is not the password")
        << "id 0123456789abcdef0123\nPassword " + kToken + "\nready\n"
        << QByteArray("id 0123456789abcdef0123\nready\n") << QString::fromLatin1(kToken);
    QTest::newRow("a long word, no password")
        << QByteArray("id 0123456789abcdef0123\nready\n")
        << QByteArray("id 0123456789abcdef0123\nready\n") << QString();
    // U+3000 separates word and token like a blank. It takes three bytes in UTF-8, so some of the
    // cuts fall inside it.
    QTest::newRow("ideographic space before the token")
        << "boot\nPassword\u3000" + kToken + "\nready\n"
        << QByteArray("boot\nready\n") << QString::fromLatin1(kToken);
    QTest::newRow("the word twice in one run")
        << "PasswordPassword " + kToken + "\nready\n"
        << QByteArray("ready\n") << QString::fromLatin1(kToken);
    // After the first word comes "abcPassword", 11 characters and too short for a token. The
    // search has to resume inside that run, since the word that counts is its ending.
    QTest::newRow("a short token ending in the word")
        << "Password abcPassword " + kToken + "\nready\n"
        << QByteArray("ready\n") << QString::fromLatin1(kToken);
    // This row and the next fix the shortest password: 15 characters are ordinary text, 16 are a
    // secret.
    QTest::newRow("token of 15 characters")
        << QByteArray("Password 0123456789abcde\nready\n")
        << QByteArray("Password 0123456789abcde\nready\n") << QString();
    QTest::newRow("token of 16 characters")
        << QByteArray("Password 0123456789abcdef\nready\n") << QByteArray("ready\n")
        << QStringLiteral("0123456789abcdef");
    QTest::newRow("API key beside the password")
        << "Password " + kToken + " key " + kKey + "\n" + kKey + "\n" + kToken + "\nok\n"
        << QByteArray("ok\n") << QString::fromLatin1(kToken);
}

// Whatever the chunking (every split into two, pieces of a few fixed sizes down
// to single bytes, and random pieces), the same log, and never a secret in it.
void TestServeConsole::secretsNeverLogged() {
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, log);
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    // The table cannot hold an unset value, so its empty string is turned into one here.
    const std::optional<QString> expected =
        password.isEmpty() ? std::nullopt : std::optional<QString>(password);

    // A failing QVERIFY2 returns from this lambda only, so the loops ask currentTestFailed() after
    // each call and stop at the first bad cut.
    const auto check = [&](const QList<QByteArray>& chunks, const QString& how) {
        const Fed fed = feedAll(chunks, path);
        QVERIFY2(fed.log == log,
                 qPrintable(how + QStringLiteral(": ") + QString::fromUtf8(fed.log)));
        // Independent of the table: a secret in the log fails here even if the row's expected log
        // contained it.
        QVERIFY2(!fed.log.contains(kToken) && !fed.log.contains(kKey), qPrintable(how));
        QCOMPARE(fed.password, expected);
    };
    // Both ends are included, so the first and last rounds also feed an empty chunk. Cuts inside a
    // multi-byte character or a CR LF pair occur here too.
    for (qsizetype split = 0; split <= output.size(); ++split) {
        check({output.left(split), output.mid(split)}, QStringLiteral("split at %1").arg(split));
        if (QTest::currentTestFailed())
            return;
    }
    for (const qsizetype size : {1, 2, 3, 7}) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < output.size(); at += size)
            pieces.append(output.mid(at, size));
        check(pieces, QStringLiteral("pieces of %1").arg(size));
        if (QTest::currentTestFailed())
            return;
    }
    // The fixed seed makes a failing round repeatable.
    QRandomGenerator random(90210);
    for (int round = 0; round < 30; ++round) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0, size = 0; at < output.size(); at += size) {
            // bounded(12) gives 0 to 11, so a piece has 1 to 12 bytes; the added 1 keeps the loop
            // moving forward.
            size = 1 + random.bounded(12);
            pieces.append(output.mid(at, size));
        }
        check(pieces, QStringLiteral("random pieces, round %1").arg(round));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestServeConsole::logFileIsPrivate() {
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    QFile wide(path);
    QVERIFY(wide.open(QIODevice::WriteOnly));
    wide.write("old contents\n");
    wide.close();
    // The file starts out readable by others, so the mode checked below must come from startLog
    // and not from the file as it was.
    QVERIFY(wide.setPermissions(wide.permissions() | QFile::ReadOther | QFile::ReadGroup));

    ServeConsole::startLog(path, "=== header ===\n");
    QCOMPARE(readFile(path), QByteArray("=== header ===\n"));
    QCOMPARE(modeOf(path), 0600);

    // A log removed while the server starts is made again, just as private.
    QVERIFY(QFile::remove(path));
    // No startLog here: feed itself has to create the file, and the exact content shows that the
    // header is not written again.
    ServeConsole console(path, {});
    console.feed("line\n");
    QCOMPARE(readFile(path), QByteArray("line\n"));
    QCOMPARE(modeOf(path), 0600);
}

// The bytes ff fe cannot occur in UTF-8, and the whole chunk is dropped, its readable part
// included. A valid character merely cut between two chunks is a different case and must survive,
// as the multi-byte row above requires.
void TestServeConsole::invalidChunkIgnored() {
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    const Fed fed = feedAll({"one\n", "\xff\xfe broken\n", "two\n"}, path);
    QCOMPARE(fed.log, QByteArray("one\ntwo\n"));
}

// After stopCollecting a chunk has no effect at all: it is not logged, not collected, and not
// searched for a password.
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

// Output many times what is kept: the password is still found wherever it
// stands, and what is collected and logged is the first and the last part, with
// one line between them that says how much was left out.
void TestServeConsole::outputWithoutEndIsBounded_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("logEnd"); // empty: the line that says what was left out
    const qsizetype kept = ServeConsole::kKeptCharacters;
    const QByteArray password = "Password " + kToken + "\n";
    // Each line has a run that could be the password, so it is held back.
    const QByteArray held = QByteArray("flood ") + QByteArray(90, 'x') + '\n';
    const QByteArray plain = "starting worker, loading modules\n";
    // Repeats a line to about the given number of times the kept size, rounded down to whole
    // lines. The multiplication comes first: four parts of the 97-byte held line make 4 * kept /
    // 97 lines.
    const auto times = [kept](const QByteArray& line, int parts) {
        return line.repeated(parts * kept / line.size());
    };
    QTest::newRow("held-back lines, then the password")
        << "boot\n" + times(held, 4) + password + times(held, 2) + "ready\n"
        << "\nready\n";
    QTest::newRow("plain lines, the password among them")
        << "boot\n" + times(plain, 3) + password + times(plain, 3) + "ready\n"
        << "\nready\n";
    // chopped(1) takes the line feed off the password, so the flood before it and the flood after
    // it form one line. That line holds the secret and is missing from the log, where the omission
    // notice is followed directly by "ready".
    QTest::newRow("the password inside a line without end")
        << "boot\n" + QByteArray(3 * kept, 'y') + " " + password.chopped(1) + " " +
               QByteArray(3 * kept, 'z') + "\nready\n"
        << "个字符）…\nready\n";
    QTest::newRow("the password at the end of a line without end")
        << "boot\n" + times(plain, 3).replace('\n', ' ') + password + "ready\n"
        << "个字符）…\nready\n";
    // The last line has no line feed and is one long run, so the log must end with the omission
    // notice. The collected text still has to end as the output does.
    QTest::newRow("an unfinished last line without end")
        << "boot\n" + password + "ready\n" + QByteArray(3 * kept, 'w') + "ready" << QString();
}

void TestServeConsole::outputWithoutEndIsBounded() {
    QFETCH(QByteArray, output);
    QFETCH(QString, logEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath("serve.log");
    ServeConsole::startLog(path, "");
    ServeConsole console(path, QString::fromUtf8(kKey));
    for (qsizetype at = 0; at < output.size(); at += 65536)
        console.feed(output.mid(at, 65536));
    // Asked before stopCollecting: the password has to be known while output is still coming in.
    QCOMPARE(console.password(), std::optional<QString>(QString::fromLatin1(kToken)));
    console.stopCollecting();

    const QRegularExpression omission(QStringLiteral("…（此处省略 (\\d+) 个字符）…\n"));
    // The extra line feed in front belongs to the inserted notice, not to the output, so it has to
    // be part of the match for the count below to work out. The wide brackets are literal text;
    // the digits are the one group.
    const QRegularExpression gapLine(QStringLiteral("\n…（此处省略 (\\d+) 个字符）…\n"));
    // One kept part from the start, one from the end, and 64 characters of room for the notice
    // between them.
    const qsizetype bound = 2 * ServeConsole::kKeptCharacters + 64;
    const QString log = QString::fromUtf8(readFile(path));
    QVERIFY2(log.size() <= bound, qPrintable(QString::number(log.size())));
    QVERIFY(log.startsWith(QStringLiteral("boot\n")));
    QVERIFY(!log.contains(QString::fromLatin1(kToken)));
    const QRegularExpressionMatch logged = omission.match(log);
    QVERIFY2(logged.hasMatch(), qPrintable(log.left(200)));
    if (logEnd.isEmpty())
        QVERIFY2(
            QRegularExpression(omission.pattern() + QStringLiteral("\\z")).match(log).hasMatch(),
            qPrintable(log.right(100)));
    else
        QVERIFY2(log.endsWith(logEnd), qPrintable(log.right(100)));

    const QString collected = console.collected();
    QVERIFY2(collected.size() <= bound, qPrintable(QString::number(collected.size())));
    QVERIFY(collected.startsWith(QStringLiteral("boot\n")));
    // The notice must account for all that is absent. If it says 400 and is 18 characters long, a
    // collected text of 618 gives 618 - 18 + 400 = 1000, which has to be the size of the output.
    const QRegularExpressionMatch gap = gapLine.match(collected);
    QVERIFY(gap.hasMatch());
    // Nothing else is missing from what was collected.
    QCOMPARE(collected.size() - gap.capturedLength() + gap.captured(1).toLongLong(),
             QString::fromUtf8(output).size());
    // The count alone would accept wrong text of the right length, so what follows the notice must
    // be the literal end of the output.
    QVERIFY(QString::fromUtf8(output).endsWith(collected.mid(gap.capturedEnd())));
}

ORVANE_TEST_MAIN(TestServeConsole)
#include "tst_serveconsole.moc"
