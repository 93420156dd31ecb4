/*
 * Runs Qt Test cases for keeping a copy of a stored file beside it and for replacing the file. The
 * tests work in one folder that init() empties, under a fixed clock, so copies compete for the
 * same time-stamped name. A copy may be a hard link to the same inode, so once one exists the
 * tests change the file through writeOver(), which renames a new file into place; writeBytes()
 * would truncate the shared inode and change the copy too. KeptCopies::shared() outlives a test
 * and is drained with take().
 */
#include "TestMain.h"

#include "KeptCopyFiles.h"
#include "TmpfsMount.h"
#include "platform/Clock.h"
#include "platform/KeptCopies.h"
#include "platform/StoredFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Every copy made in one test lands on the same time stamp.
const QDateTime kNow = QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0));

QString folder() {
    return TempHome::instance()->file(QStringLiteral("stored"));
}

QString storedFile() {
    return folder() + QStringLiteral("/list.json");
}

// QVERIFY and QCOMPARE return from this helper alone, so by default the calling test goes on after
// a failure here, though it is recorded as failed.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// with text that is not empty.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// As the application's stored files are written: a new file renamed onto the
// name, through a link that stands there.
ReplaceFile::Result writeOver(const QString& path, const QByteArray& bytes) {
    return ReplaceFile::write(path, bytes, ReplaceFile::Links::followed);
}

} // namespace

class TestStoredFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        Clock::setSource([] { return kNow; });
        // Reports left by an earlier test or row would otherwise turn up in the take() calls of
        // the next one.
        KeptCopies::shared().take();
    }
    void cleanup() { Clock::setSource({}); }

    void keptCopiesHaveNamesOfTheirOwn();
    void keptCopyIsItsOwnersAlone_data();
    void keptCopyIsItsOwnersAlone();
    void linkedFileIsKeptAsTheBytesItLeadsTo_data();
    void linkedFileIsKeptAsTheBytesItLeadsTo();
    void replace_data();
    void replace();
    void fileThatCannotBeKeptIsNotWrittenOver_data();
    void fileThatCannotBeKeptIsNotWrittenOver();
};

void TestStoredFile::keptCopiesHaveNamesOfTheirOwn() {
    writeBytes(storedFile(), "first [");
    const std::optional<QString> first = StoredFile::keepBeside(storedFile());
    QVERIFY(first);
    QCOMPARE(QFileInfo(*first).path(), folder());
    QVERIFY(QFileInfo(*first).fileName().startsWith(QStringLiteral("list.json.unreadable-")));

    // In the same second, over a new version of the file.
    QVERIFY(writeOver(storedFile(), "second ["));
    const std::optional<QString> second = StoredFile::keepBeside(storedFile());
    QVERIFY(second && *second != *first);

    // Whatever stands at the next name, a planted link included, is left as it is.
    const QString victim = TempHome::instance()->file(QStringLiteral("victim.txt"));
    writeBytes(victim, "not yours");
    // The first copy has the bare stamp and the second has taken the next name, so the third would
    // land on the stamp with -3. The link has to stand there before keepBeside() runs.
    const QString planted = *first + QStringLiteral("-3");
    QVERIFY(QFile::link(victim, planted));
    QVERIFY(writeOver(storedFile(), "third ["));
    const std::optional<QString> third = StoredFile::keepBeside(storedFile());
    QVERIFY(third && *third != planted);

    QCOMPARE(bytesOf(*first), "first [");
    QCOMPARE(bytesOf(*second), "second [");
    QCOMPARE(bytesOf(*third), "third [");
    QCOMPARE(bytesOf(victim), "not yours");
    QVERIFY(QFileInfo(planted).isSymLink());
    QCOMPARE(bytesOf(storedFile()), "third [");
}

void TestStoredFile::keptCopyIsItsOwnersAlone_data() {
    // Modes are octal. Where group or others hold a right (0644 leaves 044, 0620 leaves 020) the
    // copy needs an inode of its own; 0600 and 0400 give them nothing, so a hard link is already
    // the owner's alone.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("linked"); // the same file under a second name, which needs no room
    QTest::newRow("readable by all") << 0644 << false;
    QTest::newRow("writable by the group") << 0620 << false;
    QTest::newRow("its owner's") << 0600 << true;
    QTest::newRow("read-only for its owner") << 0400 << true;
}

void TestStoredFile::keptCopyIsItsOwnersAlone() {
    QFETCH(int, mode);
    QFETCH(bool, linked);
    writeBytes(storedFile(), "[{\"key\":\"sk-old\"}");
    // chmod() comes after the write because an ordinary user could not open a 0400 file for
    // writing, and it sets the bits whatever the umask is.
    QVERIFY(::chmod(QFile::encodeName(storedFile()).constData(), mode_t(mode)) == 0);

    const std::optional<QString> kept = StoredFile::keepBeside(storedFile());
    QVERIFY(kept);
    QCOMPARE(bytesOf(*kept), "[{\"key\":\"sk-old\"}");
    struct stat original {
    }, copy{};
    QVERIFY(::stat(QFile::encodeName(storedFile()).constData(), &original) == 0);
    QVERIFY(::stat(QFile::encodeName(*kept).constData(), &copy) == 0);
    // Masks out the owner's read and write bits and demands that nothing is left: 0400 gives 0,
    // while 0644 would leave 044.
    QCOMPARE(copy.st_mode & 07777 & ~0600u, 0u);
    // The file itself keeps its mode, should the write after this fail.
    QCOMPARE(int(original.st_mode & 07777), mode);
    QCOMPARE(copy.st_ino == original.st_ino, linked);
}

void TestStoredFile::linkedFileIsKeptAsTheBytesItLeadsTo_data() {
    QTest::addColumn<bool>("otherFileSystem");
    QTest::newRow("same file system") << false;
    QTest::newRow("another file system") << true;
}

void TestStoredFile::linkedFileIsKeptAsTheBytesItLeadsTo() {
    QFETCH(bool, otherFileSystem);
    TmpfsMount disk;
    QString real = TempHome::instance()->file(QStringLiteral("dotfiles/list.json"));
    if (otherFileSystem) {
        if (!disk.mount(QStringLiteral("1m")))
            QSKIP(qPrintable(disk.reason()));
        real = disk.path() + QStringLiteral("/list.json");
    }
    QDir().mkpath(QFileInfo(real).path());
    writeBytes(real, "[{\"id\":1}");
    QVERIFY(QFile::link(real, storedFile()));

    const std::optional<QString> kept = StoredFile::keepBeside(storedFile());
    QVERIFY(kept);
    // The write goes through the link, so the real file changes. A kept copy that was itself a
    // symbolic link would now read [] instead of the old bytes.
    QVERIFY(writeOver(storedFile(), "[]"));
    QCOMPARE(bytesOf(real), "[]");
    QVERIFY(!QFileInfo(*kept).isSymLink());
    QCOMPARE(bytesOf(*kept), "[{\"id\":1}");
}

void TestStoredFile::replace_data() {
    // A copy remains just where the first three columns are all true, which is the second row.
    QTest::addColumn<bool>("couldNotRead");
    QTest::addColumn<bool>("stillStands");
    QTest::addColumn<bool>("writeSucceeds");
    QTest::addColumn<bool>("kept");
    QTest::newRow("read fine") << false << true << true << false;
    QTest::newRow("could not be read") << true << true << true << true;
    // The file is still there, so the copy is no longer needed.
    QTest::newRow("could not be read, write failed") << true << true << false << false;
    // Removed since it was read: nothing is left to keep.
    QTest::newRow("could not be read, gone since") << true << false << true << false;
}

void TestStoredFile::replace() {
    QFETCH(bool, couldNotRead);
    QFETCH(bool, stillStands);
    QFETCH(bool, writeSucceeds);
    QFETCH(bool, kept);
    if (stillStands)
        writeBytes(storedFile(), "old");
    bool wrote = false;
    const ReplaceFile::Result result = StoredFile::replace(storedFile(), couldNotRead, [&] {
        wrote = true;
        return writeSucceeds ? writeOver(storedFile(), "new")
                             : ReplaceFile::Result{false, QStringLiteral("写不进去。")};
    });
    QVERIFY(wrote);
    QCOMPARE(result.ok, writeSucceeds);
    QCOMPARE(bytesOf(storedFile()), writeSucceeds ? "new" : "old");
    // The copies on disk and the report in KeptCopies are checked apart, since a copy dropped
    // after a failed write must be missing from both.
    const QStringList copies = KeptCopyFiles::paths(storedFile());
    QCOMPARE(copies.size(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(bytesOf(copies.constFirst()), "old");
        QCOMPARE(KeptCopies::shared().take(),
                 (QList<KeptCopies::Copy>{{storedFile(), copies.constFirst()}}));
    }
    // Nothing may be reported in the rows without a copy; in the other row the take() above has
    // already emptied the list.
    QVERIFY(KeptCopies::shared().take().isEmpty());
}

void TestStoredFile::fileThatCannotBeKeptIsNotWrittenOver_data() {
    // What stands at the name can be neither linked nor copied. A link that
    // leads nowhere is something there all the same, not a file gone.
    QTest::addColumn<bool>("aFolder"); // else such a link
    QTest::newRow("a folder") << true;
    QTest::newRow("a link that leads nowhere") << false;
}

void TestStoredFile::fileThatCannotBeKeptIsNotWrittenOver() {
    QFETCH(bool, aFolder);
    if (aFolder)
        QDir().mkpath(storedFile());
    else
        QVERIFY(QFile::link(folder() + QStringLiteral("/nowhere.json"), storedFile()));
    // The callback claims success, so if it ran, both the returned result and this flag would show
    // it.
    bool wrote = false;
    QVERIFY(!StoredFile::replace(storedFile(), true, [&] {
        wrote = true;
        return ReplaceFile::Result{true, {}};
    }));
    QVERIFY(!wrote);
    QVERIFY(KeptCopyFiles::paths(storedFile()).isEmpty());
    QVERIFY(KeptCopies::shared().take().isEmpty());
}

ORVANE_TEST_MAIN(TestStoredFile)

#include "tst_storedfile.moc"
