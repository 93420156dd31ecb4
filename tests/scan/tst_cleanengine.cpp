/*
 * Runs CleanEngine on files, folders and links in a temporary home and compares two things: the
 * outcome reported for an item (success, error or warning) and what then stands on disk and in the
 * Trash. Where a test needs a refusal from the system, it gives the engine a trash function that
 * refuses chosen paths and passes the rest to CleanEngine::moveToTrash, so the other moves are
 * real. Tests that need a mount, a write-protected folder or a Trash client skip with a reason
 * when it can't be had. Where a clean-up might hang, it runs under a time limit.
 */
#include "TestMain.h"

#include "BindMount.h"
#include "BoundedCall.h"
#include "NativeFiles.h"
#include "TrashClient.h"
#include "TrashWithEntries.h"
#include "WriteProtectedFolder.h"
#include "scan/CleanEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The home Trash in the freedesktop layout: a moved item "app" stands here as "app", and its
// record stands in the info folder as "app.trashinfo".
QString trashFiles() {
    return TempHome::instance()->file(QStringLiteral(".local/share/Trash/files"));
}

QString trashInfo() {
    return TempHome::instance()->file(QStringLiteral(".local/share/Trash/info"));
}

// Without a payload the path itself is what gets cleaned. With one, the payload's paths are the
// targets, and the folder in path is expected to stay, as the installer test checks. The name is
// the last part of the path, so it is empty for a path that ends in a slash.
ScanItem itemAt(const QString& path, const QStringList& payload = {}) {
    ScanItem item;
    item.path = path;
    item.name = QFileInfo(path).fileName();
    item.payload = payload;
    return item;
}

// A Trash that refuses some paths the way the system refuses a protected folder.
CleanEngine::TrashFunction refusing(const QStringList& protectedPaths) {
    // The list is captured by value because the function outlives this call. Paths are compared as
    // exact text: refusing a folder doesn't refuse its entries, which is what lets the tests watch
    // a refused folder being emptied. A returned text is the reason for the refusal, and it shows
    // up in the item's error after its name.
    return [protectedPaths](const QString& path) -> std::optional<QString> {
        if (protectedPaths.contains(path))
            return QStringLiteral("受系统保护");
        return CleanEngine::moveToTrash(path);
    };
}

// A clean-up that hangs fails the test after a generous bound.
QList<CleanEngine::Outcome> cleanBounded(const QList<ScanItem>& items) {
    // The items are copied into the lambda, so the call holds no reference to this function's
    // parameter.
    const auto outcomes = callWithin(60s, [items] { return CleanEngine().clean(items, {}); });
    if (!outcomes)
        qWarning("the clean-up did not end");
    // A clean-up that runs out of time gives an empty list, so callers must check that the size is
    // 1 before they read outcomes[0].
    return outcomes.value_or(QList<CleanEngine::Outcome>{});
}

} // namespace

// Qt Test runs a slot that has a matching _data slot once per row of that table. The names given
// to QFETCH must match the column names.
class TestCleanEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesTopLevelSpellings_data();
    void refusesTopLevelSpellings();
    void refusalCoversEveryTargetBeforeMoving();
    void movesFileAndFolderToTheRealTrash();
    void missingPathIsAnError();
    void installerPayloadWithOneFileGone();
    void protectedFolderIsEmptiedEntryByEntry();
    void protectedEmptyFolderKeepsItsOwnError();
    void protectedFolderWithSomeProtectedEntries();
    void linkToAProtectedFolderIsNotEmptied();
    void folderEntriesWhoseNamesAreNotText_data();
    void folderEntriesWhoseNamesAreNotText();
    void emptyListCallsNothing();
    void trashThatCannotTakeTheItem_data();
    void trashThatCannotTakeTheItem();
    void linksAreCleanedAsLinks_data();
    void linksAreCleanedAsLinks();
    void refusesTheTrashAndWhatItHolds_data();
    void refusesTheTrashAndWhatItHolds();
    void longNamesGoToTheTrash_data();
    void longNamesGoToTheTrash();
};

// The rows reach the root, the home folder or the home's parent by different spellings, so
// comparing the plain text of a path would miss many of them. The links matter too: a link to an
// ordinary file is cleaned as a link, but one that leads to the home folder or the root is
// refused.
void TestCleanEngine::refusesTopLevelSpellings_data() {
    QTest::addColumn<QString>("path");
    const QString home = TempHome::instance()->path();
    const QString parent = QFileInfo(home).path();
    // "Code/.." and "Code/sub/../.." lead back to the home folder only if these folders exist, and
    // the two links below are made in Code.
    TempHome::instance()->makeDir(QStringLiteral("Code/sub"));
    const QString linkToHome = TempHome::instance()->file(QStringLiteral("Code/home-link"));
    QFile::link(home, linkToHome);
    const QString linkToRoot = TempHome::instance()->file(QStringLiteral("Code/root-link"));
    QFile::link(QStringLiteral("/"), linkToRoot);
    QTest::newRow("root") << "/";
    QTest::newRow("root doubled") << "//";
    QTest::newRow("root dot") << "/.";
    QTest::newRow("root dot-dot") << "/..";
    QTest::newRow("home") << home;
    QTest::newRow("home trailing slash") << home + "/";
    QTest::newRow("home through dot-dot") << home + "/Code/..";
    QTest::newRow("home through two levels") << home + "/Code/sub/../..";
    QTest::newRow("home with dot") << home + "/./";
    QTest::newRow("parent of home") << parent;
    QTest::newRow("parent through dot-dot") << home + "/..";
    QTest::newRow("link to home") << linkToHome;
    QTest::newRow("link to root") << linkToRoot;
    QTest::newRow("link to home, trailing slash") << linkToHome + "/";
    // An empty path must give the same refusal, not the error for a path that doesn't exist.
    QTest::newRow("empty path") << "";
}

void TestCleanEngine::refusesTopLevelSpellings() {
    QFETCH(QString, path);
    // Stands directly in the home folder, so it would vanish with it if a spelling got through.
    const QString marker = TempHome::instance()->writeFile(QStringLiteral("marker"), "x");
    int calls = 0;
    // With nothing on its list the trash function lets every path through to the real Trash, so
    // the refusal has to come from the engine's own check.
    const auto outcomes =
        CleanEngine(refusing({})).clean({itemAt(path)}, [&](const ScanItem&) { ++calls; });
    // The callback runs for a refused item too.
    QCOMPARE(calls, 1);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!outcomes[0].success);
    QCOMPARE(outcomes[0].error, QStringLiteral("拒绝操作顶层目录"));
    QVERIFY(!outcomes[0].warning);
    QVERIFY(QFile::exists(marker));
    // The Trash folder may not have been made yet. Missing or empty, it shows that nothing was
    // moved.
    QVERIFY(!QDir(trashFiles()).exists() || QDir(trashFiles()).isEmpty());
}

// The harmless file comes before "/" in the payload. An engine that checked each target just
// before moving it would already have trashed the file on reaching "/", so the check must cover
// the whole payload first.
void TestCleanEngine::refusalCoversEveryTargetBeforeMoving() {
    const QString harmless =
        TempHome::instance()->writeFile(QStringLiteral("Downloads/a.dmg"), "x");
    const ScanItem item = itemAt(TempHome::instance()->file(QStringLiteral("Downloads")),
                                 {harmless, QStringLiteral("/")});
    const auto outcomes = CleanEngine().clean({item}, {});
    QCOMPARE(outcomes[0].error, QStringLiteral("拒绝操作顶层目录"));
    QVERIFY(QFile::exists(harmless));
}

// The file name holds a space and Chinese characters, which must come through the move unchanged.
void TestCleanEngine::movesFileAndFolderToTheRealTrash() {
    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Library/Logs/旧 日志.log"), "log");
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Library/Caches/app"));
    TempHome::instance()->writeFile(QStringLiteral("Library/Caches/app/c.bin"), "cache");
    QList<QString> seen;
    const auto outcomes = CleanEngine().clean({itemAt(file), itemAt(folder)},
                                              [&](const ScanItem& item) { seen << item.path; });
    // The callback gets the items one by one, in the order of the list.
    QCOMPARE(seen, (QList<QString>{file, folder}));
    QCOMPARE(outcomes.size(), 2);
    for (const auto& outcome : outcomes) {
        QVERIFY(outcome.success);
        QVERIFY(!outcome.error && !outcome.warning);
    }
    QCOMPARE(outcomes[1].item.path, folder);
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(folder));
    QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/旧 日志.log")));
    // The folder moves as a whole, with its contents still in it.
    QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/app/c.bin")));
    QVERIFY(QFile::exists(trashInfo() + QStringLiteral("/app.trashinfo")));
}

void TestCleanEngine::missingPathIsAnError() {
    const auto outcomes =
        CleanEngine().clean({itemAt(TempHome::instance()->file(QStringLiteral("Code/gone")))}, {});
    QVERIFY(!outcomes[0].success);
    // The message starts with the last part of the path, here "gone", and not with the whole path.
    QCOMPARE(outcomes[0].error, QStringLiteral("gone：路径不存在"));
    QVERIFY(!outcomes[0].warning);
}

// A payload file that is already gone doesn't fail the item. Of three files b.pkg is missing, so
// two are moved and the warning counts one as skipped, in the same words as for a protected entry.
void TestCleanEngine::installerPayloadWithOneFileGone() {
    QStringList payload;
    for (const char* name : {"a.dmg", "b.pkg", "c.dmg"})
        payload << TempHome::instance()->writeFile(QStringLiteral("Downloads/") + name, "img");
    // Lies in the item's folder but not in its payload, so it must stay.
    const QString other = TempHome::instance()->writeFile(QStringLiteral("Downloads/keep.txt"), "");
    QFile::remove(payload[1]);
    const auto outcomes = CleanEngine().clean(
        {itemAt(TempHome::instance()->file(QStringLiteral("Downloads")), payload)}, {});
    QVERIFY(outcomes[0].success);
    QVERIFY(!outcomes[0].error);
    QCOMPARE(outcomes[0].warning, QStringLiteral("已清理 2 项，1 项被系统保护跳过（b.pkg）"));
    QVERIFY(QFile::exists(other));
    QVERIFY(QDir(TempHome::instance()->file(QStringLiteral("Downloads"))).exists());
}

// When the Trash refuses the folder itself, the engine moves its entries one at a time and leaves
// the folder standing empty. With every entry moved this is a full success, without even a warning
// about the folder.
void TestCleanEngine::protectedFolderIsEmptiedEntryByEntry() {
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Library/Caches/locked"));
    for (const char* name : {"1", "2", ".hidden", "sub", "五"})
        TempHome::instance()->writeFile(QStringLiteral("Library/Caches/locked/") + name, "x");
    const auto outcomes = CleanEngine(refusing({folder})).clean({itemAt(folder)}, {});
    QVERIFY(outcomes[0].success);
    QVERIFY(!outcomes[0].error && !outcomes[0].warning);
    QVERIFY(QDir(folder).exists());
    // QDir::isEmpty leaves hidden entries out by default, so without the Hidden flag a ".hidden"
    // left behind would go unnoticed.
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/.hidden")));
}

// There is no entry to move instead, so nothing was cleaned and the refusal of the folder itself
// is what gets reported.
void TestCleanEngine::protectedEmptyFolderKeepsItsOwnError() {
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Library/Caches/empty"));
    const auto outcomes = CleanEngine(refusing({folder})).clean({itemAt(folder)}, {});
    QVERIFY(!outcomes[0].success);
    QCOMPARE(outcomes[0].error, QStringLiteral("empty：受系统保护"));
}

// The folder and its entry "a" are refused while "b" and "c" go: two cleaned, one skipped and
// named in the warning. The item still counts as a success because something was moved.
void TestCleanEngine::protectedFolderWithSomeProtectedEntries() {
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Library/Logs/mixed"));
    const QString kept =
        TempHome::instance()->writeFile(QStringLiteral("Library/Logs/mixed/a"), "");
    TempHome::instance()->writeFile(QStringLiteral("Library/Logs/mixed/b"), "");
    TempHome::instance()->writeFile(QStringLiteral("Library/Logs/mixed/c"), "");
    const auto outcomes = CleanEngine(refusing({folder, kept})).clean({itemAt(folder)}, {});
    QVERIFY(outcomes[0].success);
    QCOMPARE(outcomes[0].warning, QStringLiteral("已清理 2 项，1 项被系统保护跳过（a）"));
    QVERIFY(QFile::exists(kept));
}

// Emptying entry by entry is for real folders only. Listing a refused link as a folder would show
// the entries of its target, and files outside the chosen item would be moved.
void TestCleanEngine::linkToAProtectedFolderIsNotEmptied() {
    const QString real = TempHome::instance()->makeDir(QStringLiteral("Projects/real"));
    const QString inside = TempHome::instance()->writeFile(QStringLiteral("Projects/real/f"), "");
    const QString link = TempHome::instance()->file(QStringLiteral("Projects/link"));
    QVERIFY(QFile::link(real, link));
    const auto outcomes = CleanEngine(refusing({link})).clean({itemAt(link)}, {});
    QVERIFY(!outcomes[0].success);
    QVERIFY(QFile::exists(inside));
}

// The expected counts follow from the entries. Alone, the unreadable name leaves nothing moved, so
// the folder's own error stands. With "a" beside it one is moved and one skipped; with the
// look-alike as well, two are moved and one skipped.
void TestCleanEngine::folderEntriesWhoseNamesAreNotText_data() {
    QTest::addColumn<bool>("ordinary");   // an entry "a" beside it
    QTest::addColumn<bool>("lookAlike");  // the entry its text names beside it
    QTest::addColumn<QString>("warning"); // empty: nothing moved, the folder's own error
    QTest::newRow("alone") << false << false << "";
    QTest::newRow("beside an ordinary entry")
        << true << false << "已清理 1 项，1 项被系统保护跳过（x\uFFFD）";
    QTest::newRow("beside the entry its text names")
        << true << true << "已清理 2 项，1 项被系统保护跳过（x\uFFFD）";
}

void TestCleanEngine::folderEntriesWhoseNamesAreNotText() {
    QFETCH(bool, ordinary);
    QFETCH(bool, lookAlike);
    QFETCH(QString, warning);
    // The row's name is part of the folder's name, so the rows don't share a folder.
    const QString relative =
        QStringLiteral("Library/Caches/locked ") + QLatin1String(QTest::currentDataTag());
    const QString folder = TempHome::instance()->makeDir(relative);
    // The byte 0xFF can't occur in UTF-8. Read as text, this name becomes "x" and U+FFFD, and
    // encoding that text again gives three other bytes in its place, which is the name of a
    // different file. The file therefore has to be made and checked by its bytes.
    const QByteArray notText = QFile::encodeName(folder) + "/x\xff";
    QVERIFY(NativeFiles::writeFile(notText, 3));
    QStringList expectedHanded{folder};
    if (ordinary)
        expectedHanded << TempHome::instance()->writeFile(relative + QStringLiteral("/a"), "a");
    const QString text = folder + QStringLiteral("/x\uFFFD");
    if (lookAlike) {
        QVERIFY(NativeFiles::writeFile(QFile::encodeName(text), 1));
        expectedHanded << text;
    }
    QStringList handed;
    // Records each path the engine hands over, the refused folder included, so the test can
    // compare what was tried and not only what was moved.
    const CleanEngine engine([&](const QString& path) -> std::optional<QString> {
        handed << path;
        if (path == folder)
            return QStringLiteral("受系统保护");
        return CleanEngine::moveToTrash(path);
    });
    const auto outcomes = engine.clean({itemAt(folder)}, {});
    QCOMPARE(outcomes.size(), 1);
    // The name that no text holds is never handed on: its text would reach
    // the look-alike a second time, or nothing.
    handed.sort();
    // A folder's entries are listed in no fixed order, so both lists are sorted before they are
    // compared.
    expectedHanded.sort();
    QCOMPARE(handed, expectedHanded);
    QVERIFY(NativeFiles::exists(notText));
    // Holds for every row: the look-alike was either moved to the Trash or never made.
    QCOMPARE(QFileInfo::exists(text), false);
    if (warning.isEmpty()) {
        QVERIFY(!outcomes[0].success);
        QCOMPARE(outcomes[0].error, QFileInfo(folder).fileName() + QStringLiteral("：受系统保护"));
        QVERIFY(!outcomes[0].warning);
    } else {
        QVERIFY(outcomes[0].success);
        QVERIFY(!outcomes[0].error);
        QCOMPARE(outcomes[0].warning, warning);
    }
}

// Neither the callback nor an outcome may come from an empty list.
void TestCleanEngine::emptyListCallsNothing() {
    int calls = 0;
    QVERIFY(CleanEngine().clean({}, [&](const ScanItem&) { ++calls; }).isEmpty());
    QCOMPARE(calls, 0);
}

// The column "part" says which half of the Trash can't be written: the records in info or the
// moved items in files. Either one must stop the move, for a file and for a folder.
void TestCleanEngine::trashThatCannotTakeTheItem_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("folder");
    QTest::newRow("read-only info, a file") << "info" << false;
    QTest::newRow("read-only info, a folder") << "info" << true;
    QTest::newRow("read-only files, a file") << "files" << false;
    QTest::newRow("read-only files, a folder") << "files" << true;
}

void TestCleanEngine::trashThatCannotTakeTheItem() {
    QFETCH(QString, part);
    QFETCH(bool, folder);
    // Both halves are made beforehand, so that the one to be protected exists.
    QDir().mkpath(trashFiles());
    QDir().mkpath(trashInfo());
    WriteProtectedFolder protection(part == QLatin1String("info") ? trashInfo() : trashFiles());
    if (!protection.ready())
        QSKIP(qPrintable(protection.reason()));
    const QString path =
        folder ? TempHome::instance()->makeDir(QStringLiteral("Library/Caches/stuck"))
               : TempHome::instance()->writeFile(QStringLiteral("Library/Caches/stuck.log"), "x");
    // For a folder the file inside is checked, which also shows a folder that was only partly
    // moved or emptied.
    const QString inside =
        folder ? TempHome::instance()->writeFile(QStringLiteral("Library/Caches/stuck/a"), "a")
               : path;
    const auto outcomes = cleanBounded({itemAt(path)});
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!outcomes[0].success);
    QCOMPARE(outcomes[0].error, QFileInfo(path).fileName() + QStringLiteral("：无法移到废纸篓"));
    QVERIFY(!outcomes[0].warning);
    QVERIFY(QFile::exists(inside));
}

// The dangling link's target is never made. The other link has a real file behind it, which must
// outlast the link's removal.
void TestCleanEngine::linksAreCleanedAsLinks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::newRow("dangling link")
        << "dangling.log" << TempHome::instance()->file(QStringLiteral("Code/never made"));
    QTest::newRow("link to a file")
        << "to a file.log"
        << TempHome::instance()->writeFile(QStringLiteral("Code/real.log"), "real");
}

void TestCleanEngine::linksAreCleanedAsLinks() {
    QFETCH(QString, name);
    QFETCH(QString, target);
    // Noted before the clean-up, so the same check serves both rows: a missing target must not
    // appear and an existing one must not go.
    const bool targetExists = QFileInfo::exists(target);
    const QString link = TempHome::instance()->file(QStringLiteral("Library/Logs/") + name);
    QDir().mkpath(QFileInfo(link).path());
    QVERIFY(QFile::link(target, link));
    const auto outcomes = cleanBounded({itemAt(link)});
    QCOMPARE(outcomes.size(), 1);
    QVERIFY2(outcomes[0].success, qPrintable(outcomes[0].error.value_or(QString())));
    // exists() follows a link and is false for a dangling one even while the link stands, so the
    // link itself is asked for, here and in the Trash.
    QVERIFY(!QFileInfo(link).isSymLink());
    const QString trashed = trashFiles() + QLatin1Char('/') + name;
    QVERIFY(QFileInfo(trashed).isSymLink());
    QCOMPARE(QFile::symLinkTarget(trashed), target);
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("real"));
    }
}

void TestCleanEngine::refusesTheTrashAndWhatItHolds_data() {
    QTest::addColumn<int>("kind");
    // "@" stands for the Trash folder, "~" for the home folder, "%" for the
    // home's ".local/share" shown again by a bind mount.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inPayload"); // after a harmless file, else the item's own path
    // The kinds go through the table as int, a type Qt's test columns know without further
    // declaration.
    const int home = int(TrashWithEntries::Kind::home);
    const int own = int(TrashWithEntries::Kind::diskOwn);
    const int shared = int(TrashWithEntries::Kind::diskShared);
    const int folding = int(TrashWithEntries::Kind::diskFoldingCase);
    const QString uid = QString::number(::getuid());
    QTest::newRow("the home Trash") << home << "@" << false;
    QTest::newRow("its info") << home << "@/info" << false;
    QTest::newRow("an entry") << home << "@/files/earlier.txt" << false;
    QTest::newRow("an entry that is a link") << home << "@/files/earlier link" << false;
    QTest::newRow("trailing slash") << home << "@/" << false;
    QTest::newRow("through dot-dot") << home << "@/files/.." << false;
    QTest::newRow("through a linked folder") << home << "~/linked share/Trash" << false;
    QTest::newRow("a link to the home Trash") << home << "~/trash link" << false;
    QTest::newRow("a payload holding an entry") << home << "@/files/earlier.txt" << true;
    QTest::newRow("a disk's own Trash") << own << "@" << false;
    QTest::newRow("an entry on the disk") << own << "@/files/earlier.txt" << false;
    // In a shared Trash "@" is this user's folder, so "@/.." is the shared folder around it.
    QTest::newRow("a shared Trash") << shared << "@/.." << false;
    QTest::newRow("this user's folder in it") << shared << "@" << false;
    QTest::newRow("a payload holding this user's folder") << shared << "@" << true;
    QTest::newRow("the home Trash through a bind mount") << home << "%/Trash" << false;
    QTest::newRow("its info through a bind mount") << home << "%/Trash/info" << false;
    // On a disk that folds case, another spelling leads to the same folder. For user 1000,
    // "@/../.TRASH-1000" goes up from ".Trash-1000" and back into it, so comparing the text of the
    // paths would take it for a different folder.
    QTest::newRow("a folding disk's Trash in another case")
        << folding << "@/../.TRASH-" + uid << false;
    QTest::newRow("its info through another case")
        << folding << "@/../.trash-" + uid + "/info" << false;
    QTest::newRow("an entry through another case")
        << folding << "@/../.TRASH-" + uid + "/files/earlier.txt" << false;
    QTest::newRow("a payload holding its files through another case")
        << folding << "@/../.trash-" + uid + "/files" << true;
}

void TestCleanEngine::refusesTheTrashAndWhatItHolds() {
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(bool, inPayload);
    const TrashWithEntries trash{TrashWithEntries::Kind(kind)};
    if (!trash.ready())
        QSKIP(qPrintable(trash.reason()));
    const QString home = TempHome::instance()->path();
    for (const auto& [link, target] : {std::pair{"/linked share", "/.local/share"},
                                       std::pair{"/trash link", "/.local/share/Trash"}}) {
        // QFile::link fails when the name is already taken, so a link left by an earlier row goes
        // first. Removing it leaves its target alone.
        QFile::remove(home + QLatin1String(link));
        QVERIFY(QFile::link(home + QLatin1String(target), home + QLatin1String(link)));
    }
    // Declared outside the block below so that it lives through the clean-up and the checks.
    BindMount shown;
    if (path.contains(QLatin1Char('%'))) {
        if (!shown.mount(home + QStringLiteral("/.local/share")))
            QSKIP(qPrintable(shown.reason()));
        path.replace(QLatin1Char('%'), shown.path());
    }
    path.replace(QLatin1Char('@'), trash.trash()).replace(QLatin1Char('~'), home);
    const QString harmless =
        TempHome::instance()->writeFile(QStringLiteral("Downloads/harmless.dmg"), "x");
    // As a payload, the harmless file comes first: it must still be there afterwards, so the
    // refusal has to come before any move.
    const ScanItem item =
        inPayload ? itemAt(QFileInfo(harmless).path(), {harmless, path}) : itemAt(path);
    // Taken once the links, the mount and the harmless file are in place, so a difference
    // afterwards can only come from the clean-up.
    const QMap<QString, QString> before = trash.snapshot();

    const auto outcomes = cleanBounded({item});
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!outcomes[0].success);
    QCOMPARE(outcomes[0].error.value_or(QString()), QStringLiteral("拒绝操作废纸篓"));
    QVERIFY(!outcomes[0].warning);
    QVERIFY(QFile::exists(harmless));
    QCOMPARE(trash.snapshot(), before);
    // The refusal has been checked by now; without a client only the restoring is left out.
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    // Restoring the entries shows more than the equal snapshots do: a Trash client can still bring
    // them back.
    const std::optional<QString> problem = trash.restoreAll();
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

// Common Linux file systems allow 255 bytes in a name, and these characters take three bytes each
// in UTF-8. The file's name has 246 bytes, and ".trashinfo" adds 10, which makes 256, one too
// many. The folder's name fills all 255 by itself. Both names are valid on disk, but a record
// named after them in full is not.
void TestCleanEngine::longNamesGoToTheTrash_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::newRow("a file of 82 Chinese characters") << QStringLiteral("长").repeated(82) << false;
    QTest::newRow("a folder of 85 Chinese characters") << QStringLiteral("夹").repeated(85) << true;
}

void TestCleanEngine::longNamesGoToTheTrash() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    const QString path = TempHome::instance()->file(QStringLiteral("Downloads/") + name);
    // A folder gets a file inside, so that its contents can be checked after the restore as well.
    const QString file = folder ? path + QStringLiteral("/inside.bin") : path;
    // writeFile takes a path relative to the home folder, so the home's path and the slash after
    // it are cut off.
    TempHome::instance()->writeFile(file.mid(TempHome::instance()->path().size() + 1), "kept");
    QVERIFY(QFile::exists(file));

    const auto outcomes = cleanBounded({itemAt(path)});
    QCOMPARE(outcomes.size(), 1);
    QVERIFY2(outcomes[0].success, qPrintable(outcomes[0].error.value_or(QString())));
    QVERIFY(!outcomes[0].error && !outcomes[0].warning);
    QVERIFY(!QFileInfo::exists(path));
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    const auto listed = TrashClient::listedPaths();
    QVERIFY(listed);
    // The Trash must list the item under its full original path, whatever name it was given
    // inside.
    QVERIFY(listed->contains(path));
    QString output;
    QVERIFY2(TrashClient::restore(path, &output), qPrintable(output));
    // Opened at the original path, so both the long name and the contents must have come back.
    QFile restored(file);
    QVERIFY(restored.open(QIODevice::ReadOnly));
    QCOMPARE(restored.readAll(), QByteArray("kept"));
}

ORVANE_TEST_MAIN(TestCleanEngine)
#include "tst_cleanengine.moc"
