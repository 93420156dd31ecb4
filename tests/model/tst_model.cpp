/*
 * Pins down the texts, JSON, equality and hashing of the small value types that the rest of the
 * program passes around. Most tests are tables: a _data slot adds rows, and the slot of the same
 * name runs once per row, builds a value from the columns and compares one result. Hashing tables
 * are filled through HashingRows and judged by checkHashingRow, so the three hashed types are held
 * to the same rules. The tests keep no state between them, though the last one changes HOME for
 * the whole process while it runs. One test passes an escaped path through a real shell instead of
 * only comparing text.
 */
#include "TestMain.h"

#include "model/AIVerdict.h"
#include "model/ArchiveTarget.h"
#include "model/BackendKind.h"
#include "model/DiskInfo.h"
#include "model/ScanCategory.h"
#include "model/ScanItem.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

// Lets these types be columns of a test table. The macro has to stand at global scope, before the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ScanItem)
Q_DECLARE_METATYPE(ArchiveTarget)
Q_DECLARE_METATYPE(AIVerdict)

namespace {

// Rows of a hashing table: the base value against a copy changed by one member.
template <typename T> class HashingRows {
public:
    // Adds the three columns to the table being filled, so an object of this class must be made
    // inside a _data slot, and before its first row.
    explicit HashingRows(const T& base) : m_base(base) {
        QTest::addColumn<T>("a");
        QTest::addColumn<T>("b");
        QTest::addColumn<bool>("equal");
    }
    // For changes that must not count, such as writing the same value in another form.
    void same(const char* name, const std::function<void(T&)>& change) const {
        add(name, change, true);
    }
    void differ(const char* name, const std::function<void(T&)>& change) const {
        add(name, change, false);
    }

private:
    void add(const char* name, const std::function<void(T&)>& change, bool equal) const {
        // A fresh copy per row, so the changes do not add up and a failing row points to one
        // member.
        T other = m_base;
        change(other);
        QTest::newRow(name) << m_base << other << equal;
    }
    // Rows copy this one value instead of building new ones. A newly made ScanItem gets its own
    // id, so two built separately would already be unequal.
    T m_base;
};

// Equal values hash alike and meet as one key; values that differ are two keys,
// and (for these few rows) their hashes differ too.
template <typename T> void checkHashingRow() {
    // A failed check returns from this helper only, not from the calling slot. The callers
    // therefore do nothing after it.
    QFETCH(T, a);
    QFETCH(T, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // Unequal hashes are more than a hash function promises. If a new row fails only here, a
    // chance collision is possible, though a member left out of qHash is far more likely.
    QCOMPARE(qHash(a) == qHash(b), equal);
    // QSet and QHash pass a seed, so the rule must hold for a nonzero one too.
    QCOMPARE(qHash(a, 7) == qHash(b, 7), equal);
    const QSet<T> set{a, b};
    QCOMPARE(set.size(), equal ? 1 : 2);
    QHash<T, int> hash;
    // Stored under a and looked up under b: the 1 comes back only if hash and equality both treat
    // them as one key, otherwise the default 0 does.
    hash.insert(a, 1);
    QCOMPARE(hash.value(b, 0), equal ? 1 : 0);
}

} // namespace

// Has no members, so a test can be run alone or moved without affecting another. A new table needs
// both slots, and their names must match up to the _data ending.
class TestModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValuesRoundTrip();
    void kindTitlesAndSymbols();
    void targetFromJson_data();
    void targetFromJson();
    void targetJsonRoundTrip();
    void targetFromNonObjectFails();
    void endpointText_data();
    void endpointText();
    void sshArguments_data();
    void sshArguments();
    void remotePathExpr_data();
    void remotePathExpr();
    void remotePathExprIsInertInAShell_data();
    void remotePathExprIsInertInAShell();
    void isConfigured_data();
    void isConfigured();
    void verdictFromJson_data();
    void verdictFromJson();
    void verdictJsonKeyOrder();
    void ageText_data();
    void ageText();
    void itemEqualityIsMemberwise();
    void itemHashing_data();
    void itemHashing();
    void targetHashing_data();
    void targetHashing();
    void verdictHashing_data();
    void verdictHashing();
    void categoryJson();
    void diskInfoIsBothOrNeither();
};

void TestModel::rawValuesRoundTrip() {
    // fromString gives an optional, so a text it does not know compares unequal to the category
    // and fails the check.
    for (ScanCategory c : ScanCategories::all())
        QCOMPARE(ScanCategories::fromString(ScanCategories::toString(c)), c);
    QCOMPARE(ScanCategories::toString(ScanCategory::coldArchive), QStringLiteral("coldArchive"));
    // Raw values are matched exactly. Neither a different case nor a leading space is forgiven,
    // here or for the decisions below.
    QVERIFY(!ScanCategories::fromString(QStringLiteral("SafeCache")));
    for (BackendKind k : BackendKinds::all())
        QCOMPARE(BackendKinds::fromString(BackendKinds::toString(k)), k);
    // The enumerator has a trailing underscore because delete is a C++ keyword. The stored text is
    // plain "delete".
    QCOMPARE(AIDecisions::toString(AIDecision::delete_), QStringLiteral("delete"));
    QCOMPARE(AIDecisions::fromString(QStringLiteral("migrate")), AIDecision::migrate);
    QVERIFY(!AIDecisions::fromString(QStringLiteral("Delete")));
    QVERIFY(!AIDecisions::fromString(QStringLiteral(" keep")));
}

void TestModel::kindTitlesAndSymbols() {
    // Adding a backend kind breaks this count. The new kind then also needs a raw value, a title
    // and a symbol.
    QCOMPARE(BackendKinds::all().size(), 4);
    QCOMPARE(BackendKinds::title(BackendKind::windowsSSH), QStringLiteral("Windows 电脑"));
    QCOMPARE(BackendKinds::title(BackendKind::mountedVolume), QStringLiteral("已挂载的盘"));
    QCOMPARE(BackendKinds::symbolName(BackendKind::nasSSH),
             QStringLiteral("externaldrive.connected.to.line.below"));
    QCOMPARE(BackendKinds::symbolName(BackendKind::macSSH), QStringLiteral("laptopcomputer"));
}

// A missing or unusable member falls back to its own default and leaves the others as read, so a
// damaged entry is still loaded. The defaults are the name "未命名目标", macSSH, port 22 and empty
// texts.
void TestModel::targetFromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("note");
    QTest::newRow("empty object") << QByteArray("{}") << "未命名目标" << BackendKind::macSSH << ""
                                  << 22 << ""
                                  << "";
    QTest::newRow("all keys")
        << QByteArray(
               "{\"name\":\"NAS\",\"kind\":\"nasSSH\",\"sshHost\":\"me@nas\",\"sshPort\":2222,"
               "\"remotePath\":\"/vol\",\"note\":\"n\"}")
        << "NAS" << BackendKind::nasSSH << "me@nas" << 2222 << "/vol"
        << "n";
    // A port written as text is not converted: "2222" gives 22, while the host and path beside it
    // are kept.
    QTest::newRow("port as string, others kept")
        << QByteArray("{\"sshPort\":\"2222\",\"sshHost\":\"h\",\"remotePath\":\"/p\"}")
        << "未命名目标" << BackendKind::macSSH << "h" << 22 << "/p"
        << "";
    // An unknown kind becomes macSSH rather than making the whole target fail.
    QTest::newRow("unknown kind, others kept") << QByteArray("{\"kind\":\"ftp\",\"name\":\"x\"}")
                                               << "x" << BackendKind::macSSH << "" << 22 << ""
                                               << "";
    QTest::newRow("kind differs in case") << QByteArray("{\"kind\":\"MountedVolume\"}")
                                          << "未命名目标" << BackendKind::macSSH << "" << 22 << ""
                                          << "";
    QTest::newRow("nulls take defaults")
        << QByteArray("{\"name\":null,\"sshHost\":null,\"sshPort\":null}") << "未命名目标"
        << BackendKind::macSSH << "" << 22 << ""
        << "";
    QTest::newRow("fractional port")
        << QByteArray("{\"sshPort\":22.5}") << "未命名目标" << BackendKind::macSSH << "" << 22 << ""
        << "";
    QTest::newRow("name of wrong type") << QByteArray("{\"name\":5,\"note\":[1]}") << "未命名目标"
                                        << BackendKind::macSSH << "" << 22 << ""
                                        << "";
    QTest::newRow("extra keys ignored")
        << QByteArray("{\"kind\":\"mountedVolume\",\"remotePath\":\"/mnt/d\",\"x\":1}")
        << "未命名目标" << BackendKind::mountedVolume << "" << 22 << "/mnt/d"
        << "";
}

void TestModel::targetFromJson() {
    QFETCH(QByteArray, json);
    const auto target = ArchiveTarget::fromJson(QJsonDocument::fromJson(json).object());
    QVERIFY(target);
    // None of the rows has an id, so this shows that reading makes one up.
    QVERIFY(!target->id.isNull());
    QTEST(target->name, "name");
    QTEST(target->kind, "kind");
    QTEST(target->sshHost, "host");
    QTEST(target->sshPort, "port");
    QTEST(target->remotePath, "path");
    QTEST(target->note, "note");
}

void TestModel::targetJsonRoundTrip() {
    ArchiveTarget target;
    target.name = QStringLiteral("书房的 Mac");
    target.kind = BackendKind::windowsSSH;
    target.sshHost = QStringLiteral("me@pc");
    target.sshPort = 2200;
    target.remotePath = QStringLiteral("D:/归档");
    // Quotes inside a value check that toJson escapes its texts although it controls the key order
    // itself.
    target.note = QStringLiteral("\"quoted\"");
    const QByteArray json = target.toJson();
    QVERIFY(json.startsWith("{\"id\":\""));
    // The order is part of the format. QJsonObject sorts its keys by name, which would put "kind"
    // before "name", so the text cannot simply be written from such an object.
    QVERIFY(json.indexOf("\"name\"") < json.indexOf("\"kind\""));
    QVERIFY(json.indexOf("\"sshPort\"") < json.indexOf("\"remotePath\""));
    QVERIFY(json.indexOf("\"remotePath\"") < json.indexOf("\"note\""));
    const auto back = ArchiveTarget::fromJson(QJsonDocument::fromJson(json).object());
    QVERIFY(back);
    // Equality covers the id as well, so the round trip must keep it and not draw a new one.
    QCOMPARE(*back, target);

    // An id that is not a bare UUID text gets a fresh one.
    const auto braced = ArchiveTarget::fromJson(
        QJsonDocument::fromJson("{\"id\":\"{" + target.id.toString(QUuid::WithoutBraces).toUtf8() +
                                "}\"}")
            .object());
    // QUuid itself reads the braced form, so fromJson has to be stricter than QUuid's parser or
    // the old id would come back here.
    QVERIFY(braced && braced->id != target.id && !braced->id.isNull());
}

// The limit of the leniency above: an empty object gives a target full of defaults, but a number,
// a text or null gives no target at all.
void TestModel::targetFromNonObjectFails() {
    QVERIFY(!ArchiveTarget::fromJson(QJsonValue(5)));
    QVERIFY(!ArchiveTarget::fromJson(QJsonValue(QStringLiteral("x"))));
    QVERIFY(!ArchiveTarget::fromJson(QJsonValue(QJsonValue::Null)));
}

void TestModel::endpointText_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The usual port 22 is not shown. Any other is appended to the host, as in "nas:2222".
    QTest::newRow("port 22") << BackendKind::macSSH << "me@mac" << 22 << "~/Archive"
                             << "me@mac : ~/Archive";
    QTest::newRow("port 2222") << BackendKind::nasSSH << "nas" << 2222 << "/v"
                               << "nas:2222 : /v";
    // A mounted volume shows its path alone, even if a host and port are still set from an earlier
    // kind.
    QTest::newRow("mounted with host set")
        << BackendKind::mountedVolume << "ignored" << 2222 << "/media/disk"
        << "/media/disk";
}

void TestModel::endpointText() {
    ArchiveTarget target;
    QFETCH(BackendKind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    target.kind = kind;
    target.sshHost = host;
    target.sshPort = port;
    target.remotePath = path;
    QTEST(target.endpointText(), "expected");
}

void TestModel::sshArguments_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("flagsLine");
    // Every ssh carries the keep-alive, so a peer that stops answering ends
    // the connection instead of holding it for ever.
    const QStringList common{"-o", "BatchMode=yes",
                             "-o", "ConnectTimeout=8",
                             "-o", "StrictHostKeyChecking=accept-new",
                             "-o", "ServerAliveInterval=15",
                             "-o", "ServerAliveCountMax=4"};
    // Not the same options as the list: the timeout is 10 instead of 8, and there is no
    // StrictHostKeyChecking, so accepting unseen host keys is left to ssh's configuration.
    // Keep-alives every 15 seconds with 4 allowed misses end a dead connection after about 60
    // seconds.
    const QString line =
        QStringLiteral("ssh -o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=15 -o "
                       "ServerAliveCountMax=4");
    // Without -p, ssh uses the port its configuration gives for the host, and 22 only if there is
    // none. Passing "-p 22" would override that configuration.
    QTest::newRow("port 22 left out") << 22 << common << line;
    QTest::newRow("port 2222 last")
        << 2222 << common + QStringList{"-p", "2222"} << line + QStringLiteral(" -p 2222");
}

void TestModel::sshArguments() {
    QFETCH(int, port);
    ArchiveTarget target;
    target.sshPort = port;
    QTEST(target.sshArgs(), "args");
    QTEST(target.sshFlagsLine(), "flagsLine");
}

// The result is one double-quoted word for a POSIX shell. A shell does not expand a tilde inside
// quotes, so a leading "~" has to be turned into $HOME.
void TestModel::remotePathExpr_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tilde") << "~"
                           << "\"$HOME\"";
    QTest::newRow("tilde slash") << "~/Archive"
                                 << "\"$HOME/Archive\"";
    QTest::newRow("tilde slash only") << "~/"
                                      << "\"$HOME/\"";
    // Only "~" alone or followed by a slash means the home folder. "~bob/x" stays as it is and,
    // being quoted, names a folder literally called "~bob".
    QTest::newRow("other user's home unchanged") << "~bob/x"
                                                 << "\"~bob/x\"";
    QTest::newRow("absolute") << "/volume1/归档"
                              << "\"/volume1/归档\"";
    // An empty path still gives a pair of quotes, so the command keeps its argument instead of
    // losing it.
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("double quote") << "/a\"b"
                                  << "\"/a\\\"b\"";
    QTest::newRow("dollar escaped") << "/a$b"
                                    << "\"/a\\$b\"";
    // The dollar sign of $HOME must stay live while special characters from the path are escaped.
    // Escaping the text after putting $HOME in would break it.
    QTest::newRow("backtick escaped") << "~/`x`"
                                      << "\"$HOME/\\`x\\`\"";
    // Backslashes are doubled, so C:\x becomes "C:\\x" and the shell turns it back into C:\x.
    QTest::newRow("backslash escaped") << "C:\\x"
                                       << "\"C:\\\\x\"";
}

void TestModel::remotePathExpr() {
    ArchiveTarget target;
    QFETCH(QString, path);
    target.remotePath = path;
    QTEST(target.remotePathExpr(), "expected");
}

void TestModel::remotePathExprIsInertInAShell_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expandsTo");
    QTest::newRow("command substitution") << "/tmp/$(touch PWNED)"
                                          << "/tmp/$(touch PWNED)";
    QTest::newRow("backtick") << "/tmp/`touch PWNED`"
                              << "/tmp/`touch PWNED`";
    // The path is a\"; touch PWNED; # with a backslash before the quote. If only the quote were
    // escaped, the result would be a\\", where the two backslashes pair up, the quote closes the
    // word and the rest runs as commands.
    QTest::newRow("quote break-out") << "a\\\"; touch PWNED; #"
                                     << "a\\\"; touch PWNED; #";
    QTest::newRow("variable") << "/tmp/$USER"
                              << "/tmp/$USER";
    QTest::newRow("home still expands") << "~/$(touch PWNED)"
                                        << "HOME/$(touch PWNED)";
}

void TestModel::remotePathExprIsInertInAShell() {
    QFETCH(QString, path);
    QFETCH(QString, expandsTo);
    QTemporaryDir dir;
    ArchiveTarget target;
    target.remotePath = path;
    QProcess shell;
    // The paths use a relative "touch PWNED", so the shell must start in the folder that is
    // searched at the end.
    shell.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME is set to the word HOME, which makes the expected output the same on every machine.
    env.insert(QStringLiteral("HOME"), QStringLiteral("HOME"));
    shell.setProcessEnvironment(env);
    // printf %s prints its argument unchanged, backslashes included. Had the word been split at a
    // space, the format would repeat for each part and the space would be missing from the output,
    // so a match also shows that the path stayed one argument.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s ") + target.remotePathExpr()});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), expandsTo);
    // Checked apart from the output, since a command could run and print nothing.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("PWNED"))));
}

// A mounted volume needs only a path. The ssh kinds need a path and a host that can be handed to
// ssh as a single argument.
void TestModel::isConfigured_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("configured");
    QTest::newRow("mounted, no host") << BackendKind::mountedVolume << ""
                                      << "/mnt/d" << true;
    QTest::newRow("ssh, no host") << BackendKind::macSSH << ""
                                  << "~/A" << false;
    QTest::newRow("ssh, host and path") << BackendKind::macSSH << "me@mac"
                                        << "~/A" << true;
    QTest::newRow("empty path") << BackendKind::mountedVolume << ""
                                << "" << false;
    QTest::newRow("ssh empty path") << BackendKind::nasSSH << "nas"
                                    << "" << false;
    // The blank is in the path column here: a path of one space is not empty and counts as set.
    QTest::newRow("blank host counts as set") << BackendKind::nasSSH << "nas"
                                              << " " << true;
    // ssh would read a host that begins with a dash as an option, and ProxyCommand runs a local
    // program.
    QTest::newRow("host is an option") << BackendKind::macSSH << "-oProxyCommand=x"
                                       << "~/A" << false;
    // White space in a host would split it into further words wherever the command is written as
    // one line, so a space, a tab and a newline are refused alike.
    QTest::newRow("host with a space") << BackendKind::windowsSSH << "me@pc rm"
                                       << "~/A" << false;
    QTest::newRow("host with a tab") << BackendKind::windowsSSH << "me@pc\t"
                                     << "~/A" << false;
    QTest::newRow("host with a newline") << BackendKind::nasSSH << "nas\n-x"
                                         << "~/A" << false;
    // The host rules apply only where ssh is used, so an unfit host left over on a mounted volume
    // does no harm.
    QTest::newRow("mounted ignores host") << BackendKind::mountedVolume << "-x"
                                          << "/mnt" << true;
}

void TestModel::isConfigured() {
    ArchiveTarget target;
    QFETCH(BackendKind, kind);
    QFETCH(QString, host);
    QFETCH(QString, path);
    target.kind = kind;
    target.sshHost = host;
    target.remotePath = path;
    QTEST(target.isConfigured(), "configured");
}

void TestModel::verdictFromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("confidence");
    QTest::newRow("valid")
        << QByteArray(
               "{\"decision\":\"migrate\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":0.8}")
        << true << 0.8;
    QTest::newRow("whole-number confidence")
        << QByteArray("{\"decision\":\"keep\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":1}")
        << true << 1.0;
    // The number is passed on as read, so code that shows or compares confidence cannot rely on a
    // range of 0 to 1.
    QTest::newRow("confidence not clamped")
        << QByteArray(
               "{\"decision\":\"delete\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":7.5}")
        << true << 7.5;
    QTest::newRow("extra keys ignored")
        << QByteArray("{\"decision\":\"keep\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":0,"
                      "\"x\":[]}")
        << true << 0.0;
    QTest::newRow("decision case differs")
        << QByteArray("{\"decision\":\"Keep\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":1}")
        << false << 0.0;
    QTest::newRow("chinese decision")
        << QByteArray("{\"decision\":\"保留\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":1}")
        << false << 0.0;
    // Numbers in quotes are refused, not converted.
    QTest::newRow("confidence as string")
        << QByteArray(
               "{\"decision\":\"keep\",\"title\":\"t\",\"reason\":\"r\",\"confidence\":\"0.9\"}")
        << false << 0.0;
    QTest::newRow("missing reason")
        << QByteArray("{\"decision\":\"keep\",\"title\":\"t\",\"confidence\":1}") << false << 0.0;
    QTest::newRow("title null")
        << QByteArray("{\"decision\":\"keep\",\"title\":null,\"reason\":\"r\",\"confidence\":1}")
        << false << 0.0;
    QTest::newRow("not an object") << QByteArray("[1]") << false << 0.0;
}

void TestModel::verdictFromJson() {
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    const auto verdict = AIVerdict::fromJson(json);
    QCOMPARE(verdict.has_value(), reads);
    // An empty optional has no confidence to look at, so the value is compared only for rows that
    // read.
    if (reads)
        QTEST(verdict->confidence, "confidence");
}

void TestModel::verdictJsonKeyOrder() {
    const AIVerdict verdict{AIDecision::delete_, QStringLiteral("可以删"), QStringLiteral("r"),
                            0.5};
    QCOMPARE(verdict.toJson(),
             QByteArray("{\"decision\":\"delete\",\"title\":\"可以删\",\"reason\":\"r\","
                        "\"confidence\":0.5}"));
    QCOMPARE(AIVerdict::fromJson(verdict.toJson()), verdict);
}

// The rows sit on both sides of the unit changes. Below 30 days the text counts days; below 365 it
// counts whole months of 30 days, so 59 / 30 gives 1 and 364 / 30 gives 12; from 365 on it shows
// years with one decimal, so 1000 / 365 = 2.739... gives 2.7.
void TestModel::ageText_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << "0 天前";
    QTest::newRow("29") << 29 << "29 天前";
    QTest::newRow("30") << 30 << "1 个月前";
    QTest::newRow("59") << 59 << "1 个月前";
    QTest::newRow("364") << 364 << "12 个月前";
    QTest::newRow("365") << 365 << "1.0 年前";
    QTest::newRow("1000") << 1000 << "2.7 年前";
}

void TestModel::ageText() {
    QFETCH(int, days);
    // ageText takes the present moment as an argument, so the result does not depend on the day
    // the test runs.
    const QDateTime now(QDate(2026, 12, 21), QTime(15, 30));
    ScanItem item;
    // Asked before lastModified is set: an item without a date gives "未知" and not an age.
    QCOMPARE(item.ageText(now), QStringLiteral("未知"));
    item.lastModified = now.addDays(-days);
    QTEST(item.ageText(now), "expected");
}

void TestModel::itemEqualityIsMemberwise() {
    ScanItem a;
    a.path = QStringLiteral("/x");
    // Copying keeps the id, which is the only way for two items to be equal.
    ScanItem b = a;
    QCOMPARE(a, b);
    b.isSelected = true;
    QVERIFY(a != b);
    b = a;
    // A verdict with default members is not the same as no verdict, so the comparison must look at
    // whether one is present.
    b.verdict = AIVerdict{};
    QVERIFY(a != b);
    // A default-made item draws its own id, so two of them never stand for the same entry.
    QVERIFY(ScanItem().id != ScanItem().id);
}

// The optional members are filled in here so that the rows below can also take them away. When
// ScanItem gets a new member, it needs a row here, or leaving it out of qHash or of the comparison
// goes unnoticed.
void TestModel::itemHashing_data() {
    ScanItem base;
    base.path = QStringLiteral("/home/u/Library/Caches/x");
    base.name = QStringLiteral("缓存 x");
    base.size = 4096;
    base.lastModified = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    base.reason = QStringLiteral("应用缓存");
    base.payload = {QStringLiteral("/a.dmg")};
    base.aiNote = QStringLiteral("可以删");
    base.verdict =
        AIVerdict{AIDecision::delete_, QStringLiteral("删"), QStringLiteral("缓存"), 0.9};
    const HashingRows<ScanItem> rows(base);
    rows.same("a copy", [](ScanItem&) {});
    // 03:04:05 UTC becomes 04:04:05 at one hour ahead. QDateTime compares the moment, so the hash
    // must be taken from the moment too and not from the clock time or the zone.
    rows.same("the same moment in another time zone",
              [](ScanItem& i) { i.lastModified = i.lastModified->toOffsetFromUtc(3600); });
    rows.differ("id", [](ScanItem& i) { i.id = QUuid::createUuid(); });
    rows.differ("path", [](ScanItem& i) { i.path += QLatin1Char('y'); });
    rows.differ("name", [](ScanItem& i) { i.name = QStringLiteral("缓存 y"); });
    rows.differ("size", [](ScanItem& i) { i.size += 1; });
    rows.differ("last modified", [](ScanItem& i) { i.lastModified = i.lastModified->addSecs(1); });
    rows.differ("last modified absent", [](ScanItem& i) { i.lastModified.reset(); });
    rows.differ("category", [](ScanItem& i) { i.category = ScanCategory::keep; });
    rows.differ("reason", [](ScanItem& i) { i.reason = QStringLiteral("日志"); });
    // The list grows from one path to two, so the hash has to cover the entries beyond the first.
    rows.differ("payload", [](ScanItem& i) { i.payload.append(QStringLiteral("/b.dmg")); });
    rows.differ("AI note", [](ScanItem& i) { i.aiNote = QStringLiteral("可以迁"); });
    rows.differ("AI note absent", [](ScanItem& i) { i.aiNote.reset(); });
    rows.differ("AI note empty", [](ScanItem& i) { i.aiNote = QString(); });
    // Changes a member inside the optional, so the item's hash must include the verdict's content
    // and not just its presence.
    rows.differ("verdict", [](ScanItem& i) { i.verdict->confidence = 0.5; });
    rows.differ("verdict absent", [](ScanItem& i) { i.verdict.reset(); });
    rows.differ("selection", [](ScanItem& i) { i.isSelected = true; });
}

void TestModel::itemHashing() {
    checkHashingRow<ScanItem>();
}

// The base avoids the default port and kind, so the rows that switch to 22 and macSSH really
// change something.
void TestModel::targetHashing_data() {
    ArchiveTarget base;
    base.name = QStringLiteral("家里的 NAS");
    base.kind = BackendKind::nasSSH;
    base.sshHost = QStringLiteral("me@nas");
    base.sshPort = 2222;
    base.remotePath = QStringLiteral("/volume1/归档");
    base.note = QStringLiteral("备注");
    const HashingRows<ArchiveTarget> rows(base);
    rows.same("a copy", [](ArchiveTarget&) {});
    rows.differ("id", [](ArchiveTarget& t) { t.id = QUuid::createUuid(); });
    rows.differ("name", [](ArchiveTarget& t) { t.name = QStringLiteral("公司的 NAS"); });
    rows.differ("kind", [](ArchiveTarget& t) { t.kind = BackendKind::macSSH; });
    rows.differ("host", [](ArchiveTarget& t) { t.sshHost = QStringLiteral("me@nas2"); });
    rows.differ("port", [](ArchiveTarget& t) { t.sshPort = 22; });
    // Paths are compared as text. With and without a closing slash are two different targets, even
    // though an archive lands in the same folder for both.
    rows.differ("remote path", [](ArchiveTarget& t) { t.remotePath += QLatin1Char('/'); });
    rows.differ("note", [](ArchiveTarget& t) { t.note.clear(); });
}

void TestModel::targetHashing() {
    checkHashingRow<ArchiveTarget>();
}

void TestModel::verdictHashing_data() {
    // The confidence starts at 0.0 for the sake of the negative zero row. The two zeros are equal
    // but have different bits, so a hash over the raw bytes would break the rule that equal values
    // hash alike.
    const HashingRows<AIVerdict> rows(
        {AIDecision::migrate, QStringLiteral("可以迁"), QStringLiteral("很久没动"), 0.0});
    rows.same("a copy", [](AIVerdict&) {});
    // Compared as doubles, so the two zeros are one value.
    rows.same("negative zero confidence", [](AIVerdict& v) { v.confidence = -0.0; });
    rows.differ("decision", [](AIVerdict& v) { v.decision = AIDecision::keep; });
    rows.differ("title", [](AIVerdict& v) { v.title = QStringLiteral("必须留"); });
    rows.differ("reason", [](AIVerdict& v) { v.reason.clear(); });
    rows.differ("confidence", [](AIVerdict& v) { v.confidence = 0.55; });
}

void TestModel::verdictHashing() {
    checkHashingRow<AIVerdict>();
}

void TestModel::categoryJson() {
    QJsonArray written;
    for (ScanCategory category : ScanCategories::all())
        written.append(ScanCategories::toJson(category));
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    // Fixes both the stored names and the order of all(). Renaming a category would make lists
    // that were already saved unreadable.
    QCOMPARE(text, QByteArray("[\"safeCache\",\"coldArchive\",\"largeFile\",\"keep\"]"));
    const QJsonArray read = QJsonDocument::fromJson(text).array();
    // Reading relies on the written order, so an entry is compared with the category at the same
    // index.
    for (qsizetype i = 0; i < read.size(); ++i)
        QCOMPARE(ScanCategories::fromJson(read[i]), ScanCategories::all()[i]);
    // Near misses that must not be taken for a category: another case, a leading space, an index,
    // null, and the right text wrapped in an array.
    for (const QJsonValue& other :
         {QJsonValue(QStringLiteral("SafeCache")), QJsonValue(QStringLiteral(" keep")),
          QJsonValue(0), QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray{"keep"})})
        QCOMPARE(ScanCategories::fromJson(other), std::nullopt);
}

void TestModel::diskInfoIsBothOrNeither() {
    const DiskInfo info = DiskInfo::current();
    QVERIFY(info.total > 0);
    // Needs the check above it: with a total of 0, a free value of 0 would pass here and say
    // nothing.
    QVERIFY(info.free >= 0 && info.free <= info.total);

    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/nonexistent/ov-no-such-home");
    const DiskInfo missing = DiskInfo::current();
    // Restored before the comparison, because a failed QCOMPARE returns at once and would leave
    // the false HOME set for the rest of the process.
    qputenv("HOME", savedHome);
    // Accepts a failed lookup (both 0) and a successful one (neither 0). What it rules out is half
    // a result, such as a total without a free value.
    QCOMPARE(missing.total == 0, missing.free == 0);
}

ORVANE_TEST_MAIN(TestModel)
#include "tst_model.moc"
