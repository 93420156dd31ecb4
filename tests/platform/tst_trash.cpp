/*
 * Runs Trash::moveItem() on files, folders and links and checks the path it returns, the entry in
 * a Trash's "files" and the matching ".trashinfo" in "info". The tests call it through
 * moveBounded(), so a move that hangs is reported as a failure, and several compare snapshots from
 * before and after to show that nothing else changed. init() removes the home Trash before each
 * test and data row, but other files in the temporary home stay. Checks with the trash client come
 * after the others, so a skip there loses just the listing and restoring.
 */
#include "TestMain.h"

#include "BoundedCall.h"
#include "FixtureTree.h"
#include "SameNameEntries.h"
#include "TmpfsMount.h"
#include "TrashClient.h"
#include "TrashWithEntries.h"
#include "WriteProtectedFolder.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QString trashFolder() {
    return TempHome::instance()->file(QStringLiteral(".local/share/Trash"));
}

QString trashFiles() {
    return trashFolder() + QStringLiteral("/files");
}

QString trashInfo() {
    return trashFolder() + QStringLiteral("/info");
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat() does not follow a link, so a dangling link counts as something there. Other lstat()
// failures, such as a missing parent folder, also read as nothing.
bool nothingAt(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0;
}

// The move with a generous bound; nullopt when it did not end.
std::optional<std::optional<QString>> moveBounded(const QString& path) {
    // There are two levels of optional: the outer one tells whether the call ended in time, the
    // inner one whether the item was moved. The lambda holds its own copy of path and does not
    // lean on the caller's string.
    return callWithin(60s, [path] { return Trash::moveItem(path); });
}

// The info file of an entry in a Trash's "files" folder.
QString infoFileOf(const QString& trashed) {
    // Steps from "files" to its sibling, so /T/files/a.txt gives /T/files/../info/a.txt.trashinfo.
    // This holds for entries directly in "files", not for something deeper inside a trashed
    // folder.
    const QFileInfo entry(trashed);
    return entry.path() + QStringLiteral("/../info/") + entry.fileName() +
           QStringLiteral(".trashinfo");
}

QString pathLineOf(const QString& trashed) {
    // value(1) gives an empty array when there is no second line, so a missing or short info file
    // ends as an empty string and not as an index out of range. mid(5) drops "Path=". The rest
    // stays percent-encoded, to be compared with encoded().
    const QList<QByteArray> lines = contentOf(infoFileOf(trashed)).split('\n');
    return lines.value(1).startsWith("Path=") ? QString::fromUtf8(lines.value(1).mid(5))
                                              : QString();
}

QString encoded(const QString& path) {
    // The slash is exempt from encoding, so the path keeps its parts: "/a b/c" becomes "/a%20b/c".
    return QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/"));
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, calling
// init() before each. A _data function runs before the init() of its first row, so what it creates
// for the rows must lie outside the home Trash.
class TestTrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir(trashFolder()).removeRecursively(); }

    void writesTheEntryWithItsOrigin();
    void makesTheTrashWhenMissing();
    void nameClashGetsANewName_data();
    void nameClashGetsANewName();
    void manyEntriesOfOneNameTakeOneMore();
    void linksGoAsTheLinkItself_data();
    void linksGoAsTheLinkItself();
    void trashThatCannotTakeTheItem_data();
    void trashThatCannotTakeTheItem();
    void itemOnAnotherFileSystem_data();
    void itemOnAnotherFileSystem();
    void nothingToMove_data();
    void nothingToMove();
    void longNamesGetAShorterEntry_data();
    void longNamesGetAShorterEntry();
    void theTrashAndWhatItHoldsStay_data();
    void theTrashAndWhatItHoldsStay();
    void foldersBesideTheTrashStillGo_data();
    void foldersBesideTheTrashStillGo();
};

void TestTrash::writesTheEntryWithItsOrigin() {
    QDir().mkpath(trashFiles());
    QDir().mkpath(trashInfo());
    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Library/Logs/旧 日志 100%#?.log"), "log");
    // DeletionDate has whole seconds, so a move at 12:00:05.700 is written as 12:00:05, which is
    // earlier than its true start. Taking off a second keeps that within the bounds.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    const auto moved = moveBounded(file);
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(moved, "the move did not end");
    const std::optional<QString> trashed = *moved;
    QCOMPARE(trashed, trashFiles() + QStringLiteral("/旧 日志 100%#?.log"));
    QVERIFY(nothingAt(file));
    QCOMPARE(contentOf(*trashed), QByteArray("log"));

    const QByteArray info =
        contentOf(trashInfo() + QStringLiteral("/旧 日志 100%#?.log.trashinfo"));
    const QList<QByteArray> lines = info.split('\n');
    // Three lines, each ended by a newline: split() yields a fourth, empty piece, which the last
    // check looks at.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("[Trash Info]"));
    QCOMPARE(lines[1], "Path=" + QFile::encodeName(file).toPercentEncoding("/"));
    // A fixed text beside the computed one: the UTF-8 bytes of the Chinese characters are escaped
    // one by one, and the %, # and ? of the name become %25, %23 and %3F.
    QVERIFY(lines[1].contains("%E6%97%A7%20%E6%97%A5%E5%BF%97%20100%25%23%3F.log"));
    // Local time, to the second, without a zone.
    const QRegularExpression dateLine(
        QStringLiteral("^DeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)$"));
    const auto match = dateLine.match(QString::fromLatin1(lines[2]));
    QVERIFY2(match.hasMatch(), lines[2].constData());
    const QDateTime deleted = QDateTime::fromString(match.captured(1), Qt::ISODate);
    QVERIFY(deleted >= before && deleted <= after);
    QCOMPARE(lines[3], QByteArray());
}

void TestTrash::makesTheTrashWhenMissing() {
    QVERIFY(!QFileInfo::exists(trashFolder()));
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Library/Caches/app"));
    TempHome::instance()->writeFile(QStringLiteral("Library/Caches/app/c.bin"), "cache");
    const auto moved = moveBounded(folder);
    QVERIFY2(moved, "the move did not end");
    QCOMPARE(*moved, trashFiles() + QStringLiteral("/app"));
    QCOMPARE(contentOf(trashFiles() + QStringLiteral("/app/c.bin")), QByteArray("cache"));
    QCOMPARE(pathLineOf(trashFiles() + QStringLiteral("/app")), encoded(folder));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(trashFolder()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
}

void TestTrash::nameClashGetsANewName_data() {
    QTest::addColumn<QString>("planted"); // relative to the Trash folder
    // An empty value means that the clash comes from a real move, which leaves both an entry and
    // its info file. The other two rows plant just one half, and either half must be enough to
    // make the name taken.
    QTest::newRow("the same name trashed before") << "";
    QTest::newRow("a stray entry in files") << "files/clash.txt";
    QTest::newRow("a stray info file") << "info/clash.txt.trashinfo";
}

void TestTrash::nameClashGetsANewName() {
    QFETCH(QString, planted);
    QDir().mkpath(trashFiles());
    QDir().mkpath(trashInfo());
    QString first;
    if (planted.isEmpty()) {
        const QString earlier =
            TempHome::instance()->writeFile(QStringLiteral("Downloads/clash.txt"), "first");
        const auto moved = moveBounded(earlier);
        QVERIFY2(moved, "the move did not end");
        first = moved->value_or(QString());
        QCOMPARE(first, trashFiles() + QStringLiteral("/clash.txt"));
    } else {
        first = trashFolder() + QLatin1Char('/') + planted;
        QFile out(first);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("first");
    }
    const QMap<QString, QString> plantedBefore = FixtureTree::snapshot(trashFolder());

    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Library/Caches/clash.txt"), "second");
    const auto moved = moveBounded(file);
    QVERIFY2(moved, "the move did not end");
    const std::optional<QString> second = *moved;
    QVERIFY(second);
    QCOMPARE(QFileInfo(*second).path(), trashFiles());
    QVERIFY(QFileInfo(*second).fileName() != QStringLiteral("clash.txt"));
    QCOMPARE(contentOf(*second), QByteArray("second"));
    QCOMPARE(pathLineOf(*second), encoded(file));
    QVERIFY(nothingAt(file));
    // Whatever was there before is as it was.
    QCOMPARE(contentOf(first), QByteArray("first"));
    QMap<QString, QString> now = FixtureTree::snapshot(trashFolder());
    for (auto it = plantedBefore.cbegin(); it != plantedBefore.cend(); ++it)
        QCOMPARE(now.value(it.key()), it.value());
    // One new entry in "files" and one new info file, and nothing more.
    QCOMPARE(now.size(), plantedBefore.size() + 2);
}

// Ten thousand entries of one name, as earlier moves left them, each from a
// folder of its own; one more of that name still goes, and trash-cli lists it
// and brings it back.
void TestTrash::manyEntriesOfOneNameTakeOneMore() {
    constexpr int held = 10000;
    QVERIFY(SameNameEntries::plant(trashFolder(), QStringLiteral("data.bin"), held, [](int n) {
        return TempHome::instance()->file(QStringLiteral("Old/%1/data.bin").arg(n));
    }));
    const QStringList before = QDir(trashFiles()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(before.size(), held);

    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Downloads/data.bin"), "one more");
    const auto moved = moveBounded(file);
    QVERIFY2(moved, "the move did not end");
    const std::optional<QString> trashed = *moved;
    QVERIFY(trashed);
    QCOMPARE(QFileInfo(*trashed).path(), trashFiles());
    QVERIFY(!before.contains(QFileInfo(*trashed).fileName()));
    QCOMPARE(contentOf(*trashed), QByteArray("one more"));
    QCOMPARE(pathLineOf(*trashed), encoded(file));
    QVERIFY(nothingAt(file));

    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    const auto listed = TrashClient::listedPaths();
    QVERIFY(listed);
    // Other disks' Trashes may be listed too.
    QCOMPARE(listed->count(file), 1);
    QVERIFY(
        listed->contains(TempHome::instance()->file(QStringLiteral("Old/%1/data.bin").arg(held))));
    QString output;
    QVERIFY2(TrashClient::restore(file, &output), qPrintable(output));
    QCOMPARE(contentOf(file), QByteArray("one more"));
    QVERIFY(!QFileInfo::exists(*trashed));
}

void TestTrash::linksGoAsTheLinkItself_data() {
    QTest::addColumn<QString>("target"); // as the link says it; empty: on another file system
    const QString targets = TempHome::instance()->makeDir(QStringLiteral("Targets"));
    TempHome::instance()->writeFile(QStringLiteral("Targets/real.txt"), "real");
    TempHome::instance()->makeDir(QStringLiteral("Targets/real folder"));
    QTest::newRow("dangling link") << targets + QStringLiteral("/no such file");
    QTest::newRow("link to a file") << targets + QStringLiteral("/real.txt");
    QTest::newRow("link to a folder") << targets + QStringLiteral("/real folder");
    QTest::newRow("relative link to a file") << "../Targets/real.txt";
    // The mount point is known only once the disk is mounted, so the test fills in this target
    // itself.
    QTest::newRow("link to a file on another file system") << "";
}

void TestTrash::linksGoAsTheLinkItself() {
    QFETCH(QString, target);
    TmpfsMount disk;
    QString watched = TempHome::instance()->file(QStringLiteral("Targets"));
    if (target.isEmpty()) {
        if (!disk.mount(QStringLiteral("1m")))
            QSKIP(qPrintable(disk.reason()));
        watched = disk.path();
        target = disk.path() + QStringLiteral("/elsewhere.txt");
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("elsewhere");
    }
    const QMap<QString, QString> targetsBefore = FixtureTree::snapshot(watched);
    const QString link = TempHome::instance()->file(QStringLiteral("Projects/the link"));
    QDir().mkpath(QFileInfo(link).path());
    // Removes the link itself, not its target, should an earlier row have failed and left it
    // behind; QFile::link() does not replace an existing name.
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));

    const auto moved = moveBounded(link);
    QVERIFY2(moved, "the move did not end");
    const std::optional<QString> trashed = *moved;
    QCOMPARE(trashed, trashFiles() + QStringLiteral("/the link"));
    QVERIFY(nothingAt(link));
    // The snapshot gives a link as "link:" and its target text, so this shows both that a link
    // arrived and that its text is untouched. The relative target does not resolve from inside the
    // Trash, but would again from the link's old place.
    QCOMPARE(FixtureTree::snapshot(trashFiles()).value(QStringLiteral("the link")),
             QStringLiteral("link:") + target);
    QCOMPARE(pathLineOf(*trashed), encoded(link));
    QCOMPARE(FixtureTree::snapshot(watched), targetsBefore);
}

void TestTrash::trashThatCannotTakeTheItem_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("writeProtected"); // else a plain file stands in its place
    QTest::newRow("read-only info") << "info" << true;
    QTest::newRow("read-only files") << "files" << true;
    QTest::newRow("info is a file") << "info" << false;
    QTest::newRow("files is a file") << "files" << false;
}

void TestTrash::trashThatCannotTakeTheItem() {
    QFETCH(QString, part);
    QFETCH(bool, writeProtected);
    QDir().mkpath(trashFiles());
    QDir().mkpath(trashInfo());
    const QString blocked = trashFolder() + QLatin1Char('/') + part;
    // Declared out here so that the object lives through the move and the later snapshots; inside
    // the branch it would be destroyed before the move.
    std::unique_ptr<WriteProtectedFolder> protection;
    if (writeProtected) {
        protection = std::make_unique<WriteProtectedFolder>(blocked);
        if (!protection->ready())
            QSKIP(qPrintable(protection->reason()));
    } else {
        QVERIFY(QDir(blocked).removeRecursively());
        QFile out(blocked);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Library/Caches/stuck.log"), "stays");
    const QMap<QString, QString> trashBefore = FixtureTree::snapshot(trashFolder());

    const auto moved = moveBounded(file);
    QVERIFY2(moved, "the move did not end");
    QCOMPARE(*moved, std::nullopt);
    QCOMPARE(contentOf(file), QByteArray("stays"));
    // A refusal must leave no half of an entry behind, for example an info file written before
    // "files" turned out to be closed.
    QCOMPARE(FixtureTree::snapshot(trashFolder()), trashBefore);
}

void TestTrash::itemOnAnotherFileSystem_data() {
    QTest::addColumn<QString>("planted");     // in the disk's top folder
    QTest::addColumn<QString>("trashFolder"); // relative to it; empty: no Trash takes the item
    const QString uid = QString::number(::getuid());
    QTest::newRow("a Trash of its own made at the top") << ""
                                                        << ".Trash-" + uid;
    // planted holds a name and an octal mode. With the sticky bit the shared folder is used,
    // through a subfolder named by the user id; without it the next row expects the fallback to
    // .Trash-uid at the top.
    QTest::newRow("a shared .Trash with the sticky bit") << ".Trash 1777"
                                                         << ".Trash/" + uid;
    QTest::newRow("a shared .Trash without the sticky bit") << ".Trash 0777"
                                                            << ".Trash-" + uid;
    QTest::newRow("no Trash can be made on it") << ".Trash-" + uid + " file"
                                                << "";
}

void TestTrash::itemOnAnotherFileSystem() {
    QFETCH(QString, planted);
    // This local hides the function trashFolder() in this test; trashFiles() and trashInfo() still
    // call the function and mean the home Trash.
    QFETCH(QString, trashFolder);
    TmpfsMount disk;
    if (!disk.mount(QStringLiteral("4m")))
        QSKIP(qPrintable(disk.reason()));
    // ".Trash 1777" splits into ".Trash" and "1777". An empty string splits into one empty part,
    // and value(1) then gives an empty string where plant[1] would be out of range.
    const QStringList plant = planted.split(QLatin1Char(' '));
    if (plant.value(1) == QLatin1String("file")) {
        QFile out(disk.path() + QLatin1Char('/') + plant[0]);
        QVERIFY(out.open(QIODevice::WriteOnly));
    } else if (!planted.isEmpty()) {
        const QByteArray shared = QFile::encodeName(disk.path() + QLatin1Char('/') + plant[0]);
        QCOMPARE(::mkdir(shared.constData(), 0777), 0);
        // mkdir() has its mode cut by the umask, so chmod() sets the exact bits; base 8 turns
        // "1777" into 01777, which is 1023.
        QCOMPARE(::chmod(shared.constData(), plant[1].toUInt(nullptr, 8)), 0);
    }
    QDir().mkpath(disk.path() + QStringLiteral("/old/data"));
    const QString file = disk.path() + QStringLiteral("/old/data/大 文件.bin");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("disk");
    // This object lives to the end of the function, so it has to be closed by hand to flush the
    // buffered bytes before the move.
    out.close();

    const auto moved = moveBounded(file);
    QVERIFY2(moved, "the move did not end");
    const std::optional<QString> trashed = *moved;
    if (trashFolder.isEmpty()) {
        // Never copied across file systems: the item stays.
        QCOMPARE(trashed, std::nullopt);
        QCOMPARE(contentOf(file), QByteArray("disk"));
    } else {
        QCOMPARE(trashed, disk.path() + QLatin1Char('/') + trashFolder +
                              QStringLiteral("/files/大 文件.bin"));
        QCOMPARE(contentOf(*trashed), QByteArray("disk"));
        // Written relative to the disk's top folder.
        QCOMPARE(pathLineOf(*trashed), encoded(QStringLiteral("old/data/大 文件.bin")));
    }
    // The home Trash must get nothing, whether or not the disk could take the item. It may be
    // absent, or present but empty.
    QVERIFY(!QDir(trashFiles()).exists() || QDir(trashFiles()).isEmpty());
    QVERIFY(!QDir(trashInfo()).exists() || QDir(trashInfo()).isEmpty());
}

void TestTrash::nothingToMove_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << TempHome::instance()->file(QStringLiteral("Code/gone"));
    QTest::newRow("root") << "/";
    QTest::newRow("empty path") << "";
}

void TestTrash::nothingToMove() {
    QFETCH(QString, path);
    const auto moved = moveBounded(path);
    QVERIFY2(moved, "the move did not end");
    QCOMPARE(*moved, std::nullopt);
    QVERIFY(!QDir(trashFiles()).exists() || QDir(trashFiles()).isEmpty());
}

void TestTrash::longNamesGetAShorterEntry_data() {
    QTest::addColumn<QStringList>("names");   // moved in order, each from a folder of its own
    QTest::addColumn<QStringList>("entries"); // what each is called in the Trash's "files"
    // ".trashinfo" takes 10 of the 255 bytes a file name may have. This character is 3 bytes in
    // UTF-8: 82 of them make 246, one too many, and 81 make 243.
    const QString han = QStringLiteral("长");
    const QString a = QStringLiteral("a");
    const QString accent = QStringLiteral("\u0301");
    // An info file's name is the entry's and ".trashinfo": 245 bytes are left.
    QTest::newRow("82 Chinese characters")
        << QStringList{han.repeated(82)} << QStringList{han.repeated(81)};
    QTest::newRow("85 Chinese characters, 255 bytes")
        << QStringList{han.repeated(85)} << QStringList{han.repeated(81)};
    QTest::newRow("245 bytes keep their name")
        << QStringList{a.repeated(241) + ".txt"} << QStringList{a.repeated(241) + ".txt"};
    // 242 + 4 = 246 bytes, so one byte goes, and the cut falls at the very end, not before the
    // extension.
    QTest::newRow("246 bytes") << QStringList{a.repeated(242) + ".txt"}
                               << QStringList{a.repeated(242) + ".tx"};
    QTest::newRow("255 bytes") << QStringList{a.repeated(251) + ".txt"}
                               << QStringList{a.repeated(245)};
    // The thumb and the skin tone take 4 bytes each. 240 + 4 = 244 would fit without the tone, but
    // the two make one visible character, so both are dropped.
    QTest::newRow("an emoji with its skin tone stays whole")
        << QStringList{a.repeated(240) + QStringLiteral("👍🏽")}
        << QStringList{a.repeated(240)};
    // 244 + 1 + 2 = 247 bytes. The bare letter would fit at 245 but would lose its accent, so it
    // goes too and 244 remain.
    QTest::newRow("an accent stays with its letter")
        << QStringList{a.repeated(244) + QStringLiteral("e") + accent}
        << QStringList{a.repeated(244)};
    // One letter with 127 accents is a single visible character of 1 + 127 * 2 = 255 bytes.
    // Dropping it whole would leave no name, so the cut falls between accents: 1 + 122 * 2 = 245.
    QTest::newRow("one character longer than the room is cut between code points")
        << QStringList{QStringLiteral("e") + accent.repeated(127)}
        << QStringList{QStringLiteral("e") + accent.repeated(122)};
    // The names differ only in their 83rd character, which is cut off, so they clash at 81
    // characters; 243 bytes and ".2" make exactly 245.
    QTest::newRow("two long names alike at the start")
        << QStringList{han.repeated(82) + QStringLiteral("甲"),
                       han.repeated(82) + QStringLiteral("乙")}
        << QStringList{han.repeated(81), han.repeated(81) + QStringLiteral(".2")};
    // The name itself fits at 244 bytes, but ".2" would make 246, so one more letter goes: 243 + 2
    // = 245.
    QTest::newRow("a clash whose number does not fit")
        << QStringList{a.repeated(244), a.repeated(244)}
        << QStringList{a.repeated(244), a.repeated(243) + QStringLiteral(".2")};
}

void TestTrash::longNamesGetAShorterEntry() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, entries);
    QStringList originals;
    // The order matters: the second name gets its number because the first entry is already in the
    // Trash. init() empties the Trash between rows, so the numbering starts afresh.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray content = "content " + QByteArray::number(i);
        const QString file = TempHome::instance()->writeFile(
            QStringLiteral("Downloads/%1/").arg(i) + names[i], content);
        QCOMPARE(contentOf(file), content);
        const auto moved = moveBounded(file);
        QVERIFY2(moved, "the move did not end");
        QCOMPARE(*moved, trashFiles() + QLatin1Char('/') + entries[i]);
        QVERIFY(nothingAt(file));
        QCOMPARE(contentOf(**moved), content);
        // The whole name lives on in the origin.
        QCOMPARE(pathLineOf(**moved), encoded(file));
        originals << file;
    }
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    const auto listed = TrashClient::listedPaths();
    QVERIFY(listed);
    for (qsizetype i = 0; i < originals.size(); ++i) {
        QVERIFY2(listed->contains(originals[i]), qPrintable(listed->join(QLatin1Char('\n'))));
        QString output;
        QVERIFY2(TrashClient::restore(originals[i], &output), qPrintable(output));
        QCOMPARE(contentOf(originals[i]), "content " + QByteArray::number(i));
    }
    // A restore must take away both halves of an entry, the item and its info file.
    QVERIFY(QDir(trashFiles()).isEmpty());
    QVERIFY(QDir(trashInfo()).isEmpty());
}

void TestTrash::theTrashAndWhatItHoldsStay_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path"); // "@" stands for the Trash folder, "~" for the home folder
    const int home = int(TrashWithEntries::Kind::home);
    const int own = int(TrashWithEntries::Kind::diskOwn);
    const int shared = int(TrashWithEntries::Kind::diskShared);
    const int folding = int(TrashWithEntries::Kind::diskFoldingCase);
    const QString uid = QString::number(::getuid());
    QTest::newRow("the home Trash") << home << "@";
    QTest::newRow("its files") << home << "@/files";
    QTest::newRow("its info") << home << "@/info";
    QTest::newRow("an entry") << home << "@/files/earlier.txt";
    QTest::newRow("an entry that is a link") << home << "@/files/earlier link";
    QTest::newRow("an info file") << home << "@/info/earlier.txt.trashinfo";
    QTest::newRow("info through dot-dot") << home << "@/files/../info/";
    // "~/linked share" is a symbolic link to ~/.local/share, made by the test, so this path leads
    // to an entry though its text does not begin with the Trash's own path.
    QTest::newRow("an entry through a linked folder")
        << home << "~/linked share/Trash/files/earlier.txt";
    QTest::newRow("a disk's own Trash") << own << "@";
    QTest::newRow("its info on the disk") << own << "@/info";
    QTest::newRow("an entry on the disk") << own << "@/files/earlier.txt";
    // Here the Trash folder is the user's folder inside the shared one, so its parent is the
    // shared Trash itself.
    QTest::newRow("a shared Trash") << shared << "@/..";
    QTest::newRow("this user's folder in it") << shared << "@";
    QTest::newRow("an entry in it") << shared << "@/files/earlier.txt";
    // On a disk that folds case the lower-case spelling is the same folder, so comparing path
    // texts letter by letter would miss it.
    QTest::newRow("its info through another case") << folding << "@/../.trash-" + uid + "/info";
    QTest::newRow("an entry through another case")
        << folding << "@/../.TRASH-" + uid + "/files/earlier.txt";
}

void TestTrash::theTrashAndWhatItHoldsStay() {
    QFETCH(int, kind);
    QFETCH(QString, path);
    const TrashWithEntries trash{TrashWithEntries::Kind(kind)};
    if (!trash.ready())
        QSKIP(qPrintable(trash.reason()));
    const QString home = TempHome::instance()->path();
    QFile::remove(home + QStringLiteral("/linked share"));
    QVERIFY(QFile::link(home + QStringLiteral("/.local/share"),
                        home + QStringLiteral("/linked share")));
    path.replace(QLatin1Char('@'), trash.trash()).replace(QLatin1Char('~'), home);
    const QMap<QString, QString> before = trash.snapshot();

    const auto moved = moveBounded(path);
    QVERIFY2(moved, "the move did not end");
    QCOMPARE(*moved, std::nullopt);
    QCOMPARE(trash.snapshot(), before);
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    // An empty result means that no problem was found; value_or() then supplies a message text
    // without reading an empty optional.
    const std::optional<QString> problem = trash.restoreAll();
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

void TestTrash::foldersBesideTheTrashStillGo_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name"); // of a folder at the top of the Trash's disk
    const QString uid = QString::number(::getuid());
    QTest::newRow("a neighbour on a folding disk")
        << int(TrashWithEntries::Kind::diskFoldingCase) << "Photos";
    // On a disk that keeps case this is another folder than the Trash, whose name differs from it
    // only in case, so it has to go like an ordinary one. It is the counterpart of the folding
    // rows in the test above.
    QTest::newRow("the Trash's name in another case on a disk that keeps case")
        << int(TrashWithEntries::Kind::diskOwn) << ".trash-" + uid;
}

void TestTrash::foldersBesideTheTrashStillGo() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    const TrashWithEntries trash{TrashWithEntries::Kind(kind)};
    if (!trash.ready())
        QSKIP(qPrintable(trash.reason()));
    // The parent of the Trash folder is the disk's top for both kinds used here, which puts the
    // new folder next to the Trash.
    const QString folder = QFileInfo(trash.trash()).path() + QLatin1Char('/') + name;
    QVERIFY(QDir().mkpath(folder));
    QFile photo(folder + QStringLiteral("/photo.jpg"));
    QVERIFY(photo.open(QIODevice::WriteOnly));
    photo.write("photo");
    photo.close();
    const QMap<QString, QString> before = trash.snapshot();

    const auto moved = moveBounded(folder);
    QVERIFY2(moved, "the move did not end");
    QCOMPARE(*moved, trash.trash() + QStringLiteral("/files/") + name);
    QVERIFY(nothingAt(folder));
    QCOMPARE(contentOf(**moved + QStringLiteral("/photo.jpg")), QByteArray("photo"));
    // The folder lies at the top of the disk and a disk's Trash writes origins relative to that,
    // so the Path value is the bare name.
    QCOMPARE(pathLineOf(**moved), encoded(name));
    // What the Trash held before is as it was.
    const QMap<QString, QString> now = trash.snapshot();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(now.value(it.key()), it.value());
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    const std::optional<QString> problem = trash.restoreAll();
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

ORVANE_TEST_MAIN(TestTrash)
#include "tst_trash.moc"
