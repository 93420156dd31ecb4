/*
 * Runs ScanEngine over a temporary home folder and checks the items it returns, the progress texts
 * it reports and the paths it asks to have measured. Most cases build a few folders, hand the
 * engine a table of made-up sizes and compare the outcome with exact limits; the later ones run
 * du, or a program in its place, on real files. The cases share process-wide state: the temp home,
 * the current tool paths and the environment. Therefore the home is emptied before each row, and a
 * case that changes a tool path or a variable puts it back.
 */
#include "TestMain.h"

#include "NativeFiles.h"
#include "RecordingDu.h"
#include "platform/Clock.h"
#include "platform/ToolPaths.h"
#include "scan/ScanEngine.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Limits and file lengths here are binary, while the texts the scanner writes are decimal: 500 MiB
// is 524,288,000 bytes and is expected as "524.3 MB". The qint64 type keeps products such as 4 *
// GiB from overflowing a 32-bit int.
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * MiB;

// The home is emptied between cases so each row sees only what it built. The
// cache folder goes too: the scanner looks into it.
void clearHome() {
    QDir home(TempHome::instance()->path());
    // Hidden entries must be asked for, since .cache, .npm and .gradle are among the folders the
    // cases create.
    for (const QString& entry :
         home.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // These two stay for the whole run, so whatever is put into them is still there for the
        // next row.
        if (entry == QLatin1String(".local") || entry == QLatin1String(".config"))
            continue;
        // By bytes: some rows make names no text can hold.
        NativeFiles::removeTree(QFile::encodeName(home.filePath(entry)));
    }
}

void setAge(const QString& path, int days) {
    // The extra hour puts the date clearly past the day boundary: 365 gives 365 days and one hour,
    // still 365 whole days by the time the scan runs, and 0 gives a date one hour ago, never one
    // in the future. It also covers the milliseconds that the ISO text drops.
    const QDateTime when = QDateTime::currentDateTime().addDays(-days).addSecs(-3600);
    // Folders cannot be opened for writing; touch sets the date of either.
    QProcess touch;
    // With -h a link gets the date itself instead of its target, and after "--" a path that begins
    // with a dash is not read as an option.
    touch.start(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-d"),
                                          when.toString(Qt::ISODate), QStringLiteral("--"), path});
    // A failed check returns from this helper alone. The failure is recorded, but the calling test
    // runs on.
    QVERIFY(touch.waitForFinished(10000));
    QCOMPARE(touch.exitCode(), 0);
}

// Stands in for du: it answers from a table and notes each path it is asked about, in order. A
// case can thus check not just the result but also what was never measured.
struct FakeSizes {
    QHash<QString, qint64> sizes;
    QStringList measured;
    ScanEngine::SizeFunction function() {
        // The function keeps a pointer to this object, so the FakeSizes must stay in place and
        // outlive the engine that uses it.
        return [this](const QString& path) {
            measured.append(path);
            // A path without an entry reads as 0, the same figure duSize gives on failure, and so
            // makes no item. A case needs to list just the sizes it cares about.
            return sizes.value(path, 0);
        };
    }
};

// Gives the path without creating anything, so it also serves for entries that are meant to be
// missing.
QString home(const QString& relative) {
    return TempHome::instance()->file(relative);
}

// Works on bytes so that a name such as "old\xff" reaches the disk unchanged. In a QString the
// byte 0xff, which is not valid UTF-8, would turn into U+FFFD and name a different file.
QByteArray nativeHome(const QByteArray& relative) {
    return QFile::encodeName(TempHome::instance()->path()) + '/' + relative;
}

// ScanEngine::duSize with `tool` run in place of du.
qint64 duSizeWith(const QString& tool, const QString& path) {
    // The tool paths are shared by the whole process. duSize has to run between the two setCurrent
    // calls, and the saved paths must be back before the next row, or it would measure with the
    // replacement.
    const ToolPaths saved = ToolPaths::current();
    ToolPaths paths = saved;
    paths.du = tool;
    ToolPaths::setCurrent(paths);
    const qint64 size = ScanEngine::duSize(path);
    ToolPaths::setCurrent(saved);
    return size;
}

// What the real du prints for `path`, in bytes; nullopt when it printed no figure.
std::optional<qint64> realDu(const QString& path) {
    QProcess du;
    // -s asks for one total and -k for units of 1024 bytes, which is why the figure is multiplied
    // by 1024 below.
    du.start(ToolPaths::current().du, {QStringLiteral("-sk"), QStringLiteral("--"), path});
    if (!du.waitForFinished(60'000) || du.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    // du prints the figure, a tab and the path; the part before the first tab is the number.
    // "12\t/x" gives 12 and so 12,288 bytes.
    const qint64 kib =
        QString::fromUtf8(du.readAllStandardOutput()).section('\t', 0, 0).toLongLong(&ok);
    return ok ? std::optional(kib * 1024) : std::nullopt;
}

} // namespace

// Qt Test runs each private slot as a case and feeds it the rows of the slot with the same name
// plus "_data". The class is defined in a .cpp file, so the moc output has to be included at the
// end of it.
class TestScanEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each case and again before each row of a table, so no row sees the
    // folders of the one before it.
    void init() { clearHome(); }

    void cacheFolderLimit_data();
    void cacheFolderLimit();
    void nestedCachesAreMeasuredApart();
    void cacheRulesFollowTheCacheFolder_data();
    void cacheRulesFollowTheCacheFolder();
    void rootEntryRules_data();
    void rootEntryRules();
    void protectedEntries_data();
    void protectedEntries();
    void hiddenRootEntriesAreNeverExamined();
    void rootEntriesWhoseNamesAreNotText_data();
    void rootEntriesWhoseNamesAreNotText();
    void installersWhoseNamesAreNotText();
    void installers_data();
    void installers();
    void largeInstallerCountsTwice();
    void equalSizesKeepDiscoveryOrder();
    void emptyHomeYieldsNothing();
    void realDuMeasuresRealFiles();
    void duFailuresGiveZero_data();
    void duFailuresGiveZero();
    void duFigures_data();
    void duFigures();
    void plainFilesAgreeWithDu_data();
    void plainFilesAgreeWithDu();
    void onlyWhatIsNotAPlainFileRunsDu();
    void mtimeDoesNotFollowLinks();
};

// The limit is strict: 50 MiB makes no item, one byte more does. A size of 0 is what a failed
// measurement looks like, and it is dropped as well.
void TestScanEngine::cacheFolderLimit_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("item");
    QTest::newRow("exactly 50 MiB") << 50 * MiB << false;
    QTest::newRow("one byte more") << 50 * MiB + 1 << true;
    QTest::newRow("unmeasurable") << qint64(0) << false;
}

void TestScanEngine::cacheFolderLimit() {
    QFETCH(qint64, size);
    QFETCH(bool, item);
    const QString logs = TempHome::instance()->makeDir(QStringLiteral("Library/Logs"));
    FakeSizes fake;
    fake.sizes[logs] = size;
    QStringList progress;
    const auto items =
        ScanEngine(fake.function()).scan([&](const QString& text) { progress << text; });
    // The text is expected in every row, including those without an item: progress tells what is
    // being looked at, not what was found.
    QCOMPARE(progress, QStringList{QStringLiteral("扫描缓存：应用日志")});
    QCOMPARE(items.size(), item ? 1 : 0);
    if (item) {
        QCOMPARE(items[0].path, logs);
        QCOMPARE(items[0].name, QStringLiteral("应用日志"));
        QCOMPARE(items[0].category, ScanCategory::safeCache);
        QCOMPARE(items[0].reason, QStringLiteral("缓存目录，删除后应用会自动重建"));
        QVERIFY(items[0].lastModified.has_value());
        // An empty payload means the item stands for the whole path. The installer item is the one
        // that lists single files in it.
        QVERIFY(items[0].payload.isEmpty());
        QVERIFY(!items[0].isSelected && !items[0].verdict && !items[0].aiNote);
    }
}

// A cache inside another cache gets its own item, and its size is not taken off the outer one: 900
// MiB and 300 MiB both appear in full. Progress follows the order of the rules, the items go by
// size, so CocoaPods is reported last yet listed second.
void TestScanEngine::nestedCachesAreMeasuredApart() {
    // The temp home's cache folder ($XDG_CACHE_HOME) is its ".cache".
    const QString caches = TempHome::instance()->makeDir(QStringLiteral(".cache"));
    const QString pods = TempHome::instance()->makeDir(QStringLiteral(".cache/CocoaPods"));
    // A plain file where a cache folder is expected. It is measured and listed like a folder.
    TempHome::instance()->writeFile(QStringLiteral(".npm/_cacache"), "a file counts too");
    FakeSizes fake;
    fake.sizes[caches] = 900 * MiB;
    fake.sizes[pods] = 300 * MiB;
    fake.sizes[home(QStringLiteral(".npm/_cacache"))] = 60 * MiB;
    QStringList progress;
    const auto items =
        ScanEngine(fake.function()).scan([&](const QString& text) { progress << text; });
    QCOMPARE(progress, (QStringList{QStringLiteral("扫描缓存：应用缓存总目录"),
                                    QStringLiteral("扫描缓存：npm 包缓存"),
                                    QStringLiteral("扫描缓存：CocoaPods 缓存")}));
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].path, caches);
    QCOMPARE(items[1].path, pods);
    QCOMPARE(items[2].name, QStringLiteral("npm 包缓存"));
}

void TestScanEngine::cacheRulesFollowTheCacheFolder_data() {
    // XDG_CACHE_HOME as set, "@" standing for the home folder; empty: unset.
    QTest::addColumn<QString>("cacheHome");
    QTest::addColumn<QString>("cacheFolder"); // in the home folder
    // The path holds a space and non-ASCII letters, so the variable has to survive decoding as
    // well as being followed.
    QTest::newRow("XDG_CACHE_HOME") << "@/xdg/缓存 目录"
                                    << "xdg/缓存 目录";
    QTest::newRow("XDG_CACHE_HOME unset") << ""
                                          << ".cache";
    // To be ignored: it would name a folder below the working folder.
    QTest::newRow("XDG_CACHE_HOME relative") << "xdg/缓存 目录"
                                             << ".cache";
}

void TestScanEngine::cacheRulesFollowTheCacheFolder() {
    QFETCH(QString, cacheHome);
    QFETCH(QString, cacheFolder);
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // A failed check returns early, so the restoring is left to a guard. Without it the following
    // cases would look for caches in the wrong folder.
    const auto restore = qScopeGuard([saved] { qputenv("XDG_CACHE_HOME", saved); });
    if (cacheHome.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv(
            "XDG_CACHE_HOME",
            QString(cacheHome).replace(QLatin1Char('@'), TempHome::instance()->path()).toUtf8());
    const QString caches = TempHome::instance()->makeDir(cacheFolder);
    const QString pods = TempHome::instance()->makeDir(cacheFolder + QStringLiteral("/CocoaPods"));
    // Here the folder of that name is no cache folder, only a folder in the home.
    const QString library =
        TempHome::instance()->makeDir(QStringLiteral("Library/Caches/CocoaPods"));
    const QString logs = TempHome::instance()->makeDir(QStringLiteral("Library/Logs"));
    FakeSizes fake;
    // Each decoy below Library/Caches gets 800 MiB, far above the limit. If the scanner looked
    // there, it would show up between the 900 MiB and the 300 MiB item.
    fake.sizes[caches] = 900 * MiB;
    fake.sizes[pods] = 300 * MiB;
    fake.sizes[library] = 800 * MiB;
    fake.sizes[QFileInfo(library).path()] = 800 * MiB;
    fake.sizes[logs] = 60 * MiB;
    QStringList progress;
    const auto items =
        ScanEngine(fake.function()).scan([&](const QString& text) { progress << text; });
    QCOMPARE(progress, (QStringList{QStringLiteral("扫描缓存：应用缓存总目录"),
                                    QStringLiteral("扫描缓存：应用日志"),
                                    QStringLiteral("扫描缓存：CocoaPods 缓存")}));
    // The exact list proves that the decoys were not even measured, which the items alone could
    // not show. It is in rule order, with the logs before CocoaPods; the items below are in size
    // order.
    QCOMPARE(fake.measured, (QStringList{caches, logs, pods}));
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].path, caches);
    QCOMPARE(items[0].name, QStringLiteral("应用缓存总目录"));
    QCOMPARE(items[0].size, 900 * MiB);
    QCOMPARE(items[1].path, pods);
    QCOMPARE(items[1].name, QStringLiteral("CocoaPods 缓存"));
    QCOMPARE(items[2].path, logs);
}

// The rows sit on both sides of each boundary. From 365 days on, 500 MiB is enough for the archive
// but 400 MiB is not; from 180 days on, 2 GiB is enough; from 3 GiB on, an entry counts as large
// at any age.
void TestScanEngine::rootEntryRules_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("ageDays");  // -1: the date cannot be read
    QTest::addColumn<int>("category"); // -1: no item
    QTest::addColumn<QString>("reason");
    // The column holds an int instead of the enum so that -1 can stand for "no item".
    const int cold = int(ScanCategory::coldArchive);
    const int large = int(ScanCategory::largeFile);
    QTest::newRow("exactly 200 MiB, old") << 200 * MiB << 2000 << -1 << "";
    QTest::newRow("400 days, 400 MiB") << 400 * MiB << 400 << -1 << "";
    QTest::newRow("365 days, 500 MiB")
        << 500 * MiB << 365 << cold << "超过 1 年没改动，524.3 MB，适合归档到第二台机器";
    QTest::newRow("364 days, 500 MiB") << 500 * MiB << 364 << -1 << "";
    // Multiplying before dividing keeps the value exact in integers: 5 * GiB / 2 is 2.5 GiB.
    QTest::newRow("200 days, 2.5 GiB")
        << 5 * GiB / 2 << 200 << cold << "半年以上没改动且体积较大，建议归档";
    QTest::newRow("180 days, exactly 2 GiB")
        << 2 * GiB << 180 << cold << "半年以上没改动且体积较大，建议归档";
    QTest::newRow("179 days, 2.5 GiB") << 5 * GiB / 2 << 179 << -1 << "";
    QTest::newRow("100 days, 3.5 GiB")
        << 7 * GiB / 2 << 100 << large << "体积超过 3GB，是否保留请自行判断";
    QTest::newRow("exactly 3 GiB, new")
        << 3 * GiB << 0 << large << "体积超过 3GB，是否保留请自行判断";
    // Both the one-year rule and the size rule fit this entry, and age wins: it is an archive, not
    // a large file. The text gives 3,758,096,384 bytes as 3.76 GB.
    QTest::newRow("400 days, 3.5 GiB")
        << 7 * GiB / 2 << 400 << cold << "超过 1 年没改动，3.76 GB，适合归档到第二台机器";
    // Without a date the age rules cannot apply and size alone decides. 3.5 GiB is still a large
    // file, while 2.5 GiB, which would be an archive at 200 days, makes no item.
    QTest::newRow("no date, 3.5 GiB")
        << 7 * GiB / 2 << -1 << large << "体积超过 3GB，是否保留请自行判断";
    QTest::newRow("no date, 2.5 GiB") << 5 * GiB / 2 << -1 << -1 << "";
}

void TestScanEngine::rootEntryRules() {
    QFETCH(qint64, size);
    QFETCH(int, ageDays);
    QFETCH(int, category);
    QFETCH(QString, reason);
    // An unreadable date: the entry vanishes right after it was measured.
    const QString entry = TempHome::instance()->makeDir(QStringLiteral("Projects/旧 项目"));
    if (ageDays >= 0)
        setAge(entry, ageDays);
    FakeSizes fake;
    fake.sizes[entry] = size;
    ScanEngine::SizeFunction sizeOf = fake.function();
    if (ageDays < 0) {
        // Looks up the size first and then removes the folder, so the engine holds a valid figure
        // but finds nothing when it reads the date. This function replaces the fake's own, so
        // nothing is added to fake.measured.
        sizeOf = [&fake, entry](const QString& path) {
            const qint64 size = fake.sizes.value(path, 0);
            if (path == entry)
                QDir(entry).removeRecursively();
            return size;
        };
    }
    QStringList progress;
    const auto items = ScanEngine(sizeOf).scan([&](const QString& text) { progress << text; });
    // The entry is announced even in the rows where it makes no item.
    QCOMPARE(progress, QStringList{QStringLiteral("分析：Projects/旧 项目")});
    if (category < 0) {
        QVERIFY(items.isEmpty());
        return;
    }
    QCOMPARE(items.size(), 1);
    QCOMPARE(int(items[0].category), category);
    QCOMPARE(items[0].reason, reason);
    QCOMPARE(items[0].name, QStringLiteral("Projects/旧 项目"));
    QCOMPARE(items[0].path, entry);
    QCOMPARE(items[0].lastModified.has_value(), ageDays >= 0);
}

// Protected names are matched whole and by exact case, as the last two rows show. A protected
// entry is listed above 1 GiB and not at exactly 1 GiB. The unprotected rows expect 4 GiB,
// 4,294,967,296 bytes, as 4.29 GB.
void TestScanEngine::protectedEntries_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason"); // empty: no item
    QTest::addColumn<bool>("progress");
    QTest::newRow("node_modules above 1 GiB")
        << "Code/node_modules" << 5 * GiB << "受保护：依赖目录" << false;
    QTest::newRow("node_modules exactly 1 GiB") << "Code/node_modules" << GiB << "" << false;
    QTest::newRow("flutter, old and large never cold")
        << "Projects/flutter" << 3 * GiB << "受保护：Flutter SDK" << false;
    QTest::newRow("TuyaOpen") << "wkspace/TuyaOpen" << 2 * GiB << "受保护：涂鸦开发框架" << false;
    QTest::newRow("prefix is not protected")
        << "Code/node_modules_old" << 4 * GiB << "超过 1 年没改动，4.29 GB，适合归档到第二台机器"
        << true;
    QTest::newRow("case differs is not protected")
        << "Code/Flutter" << 4 * GiB << "超过 1 年没改动，4.29 GB，适合归档到第二台机器" << true;
}

void TestScanEngine::protectedEntries() {
    QFETCH(QString, relative);
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    QFETCH(bool, progress);
    const QString entry = TempHome::instance()->makeDir(relative);
    // Old enough that the one-year rule would claim each of these entries. A result other than an
    // archive therefore comes from the protection and not from the age.
    setAge(entry, 3000);
    FakeSizes fake;
    fake.sizes[entry] = size;
    QStringList texts;
    const auto items =
        ScanEngine(fake.function()).scan([&](const QString& text) { texts << text; });
    // Protected entries are measured too, since their size decides whether they are listed, but no
    // progress text is reported for them.
    QCOMPARE(fake.measured, QStringList{entry});
    QCOMPARE(texts.isEmpty(), !progress);
    if (reason.isEmpty()) {
        QVERIFY(items.isEmpty());
        return;
    }
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].reason, reason);
    // The progress column also tells the two kinds apart: an announced entry is an ordinary one
    // and ends as an archive, a silent one is protected and ends as keep.
    QCOMPARE(items[0].category, progress ? ScanCategory::coldArchive : ScanCategory::keep);
}

// Hidden entries of a root, folder or file, are passed over before any measuring. This holds for
// the entries themselves; a hidden installer in Downloads still counts, as the installers rows
// show.
void TestScanEngine::hiddenRootEntriesAreNeverExamined() {
    TempHome::instance()->makeDir(QStringLiteral("Documents/.secret"));
    TempHome::instance()->writeFile(QStringLiteral("Movies/.big.mov"), "x");
    FakeSizes fake;
    QStringList texts;
    const auto items =
        ScanEngine(fake.function()).scan([&](const QString& text) { texts << text; });
    QVERIFY(fake.measured.isEmpty());
    QVERIFY(texts.isEmpty());
    QVERIFY(items.isEmpty());
}

void TestScanEngine::rootEntriesWhoseNamesAreNotText_data() {
    QTest::addColumn<bool>("lookAlike");
    QTest::newRow("alone") << false;
    QTest::newRow("beside the entry its text names") << true;
}

void TestScanEngine::rootEntriesWhoseNamesAreNotText() {
    QFETCH(bool, lookAlike);
    TempHome::instance()->makeDir(QStringLiteral("Projects"));
    // The byte 0xff cannot occur in UTF-8, so no QString leads back to this folder. Decoded, its
    // name gets U+FFFD instead, and that text encodes to other bytes.
    QVERIFY(NativeFiles::makeDir(nativeHome("Projects/old\xff")));
    // The text of that name is the name of another entry: "old" and U+FFFD.
    const QString text = home(QStringLiteral("Projects/old\uFFFD"));
    if (lookAlike)
        TempHome::instance()->makeDir(QStringLiteral("Projects/old\uFFFD"));
    FakeSizes fake;
    // The size belongs to the text. If the unreadable entry were measured by its decoded name, it
    // would get these 4 GiB and make an item.
    fake.sizes[text] = 4 * GiB;
    QStringList texts;
    const auto items =
        ScanEngine(fake.function()).scan([&](const QString& progress) { texts << progress; });
    // With the look-alike present exactly one measurement is expected. A second one would mean
    // that the unreadable entry was taken for its neighbour.
    QCOMPARE(fake.measured, lookAlike ? QStringList{text} : QStringList{});
    QCOMPARE(texts,
             lookAlike ? QStringList{QStringLiteral("分析：Projects/old\uFFFD")} : QStringList{});
    QCOMPARE(items.size(), lookAlike ? 1 : 0);
    QVERIFY(NativeFiles::exists(nativeHome("Projects/old\xff")));
}

void TestScanEngine::installersWhoseNamesAreNotText() {
    TempHome::instance()->makeDir(QStringLiteral("Downloads"));
    // Larger than the 100 MiB limit by itself, so counting it would change both the total and the
    // number in the name. The two readable images add up to 120 MiB, enough for an item without
    // it.
    QVERIFY(NativeFiles::writeFile(nativeHome("Downloads/a\xff.dmg"), 150 * MiB));
    // What the text of that name reaches instead: a smaller image of its own.
    const QString lookAlike = home(QStringLiteral("Downloads/a\uFFFD.dmg"));
    QVERIFY(NativeFiles::writeFile(QFile::encodeName(lookAlike), 60 * MiB));
    const QString other = home(QStringLiteral("Downloads/b.dmg"));
    QVERIFY(NativeFiles::writeFile(QFile::encodeName(other), 60 * MiB));
    FakeSizes fake;
    const auto items = ScanEngine(fake.function()).scan({});
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].size, 120 * MiB);
    QCOMPARE(items[0].name, QStringLiteral("Downloads 里的安装包（2 个 dmg/pkg）"));
    QStringList payload = items[0].payload;
    payload.sort();
    QStringList expected{lookAlike, other};
    expected.sort();
    QCOMPARE(payload, expected);
    // Measured once, for itself. A second time would be the unreadable file reached under this
    // name.
    QCOMPARE(fake.measured.count(lookAlike), 1);
}

// The limit applies to the sum of the installers and is strict: 100 MiB makes no item, 100 MiB
// plus a one-byte pkg makes one with two files. The 500 MiB text file in the third row must not
// add to the sum.
void TestScanEngine::installers_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<int>("listed"); // -1: no installer item
    QTest::newRow("exactly 100 MiB") << QStringList{"a.dmg"} << QList<qint64>{100 * MiB} << -1;
    QTest::newRow("one byte more")
        << QStringList{"a.dmg", "b.pkg"} << QList<qint64>{100 * MiB, 1} << 2;
    QTest::newRow("upper case and hidden count")
        << QStringList{"Setup.DMG", ".x.dmg", "notes.txt"}
        << QList<qint64>{60 * MiB, 60 * MiB, 500 * MiB} << 2;
    QTest::newRow("zero-byte pkg neither counted nor listed")
        << QStringList{"a.pkg", "empty.pkg"} << QList<qint64>{150 * MiB, 0} << 1;
}

void TestScanEngine::installers() {
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, sizes);
    QFETCH(int, listed);
    QStringList expectedPayload;
    qint64 total = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Sparse files: the apparent size is what the installer rule reads.
        const QString path = TempHome::instance()->writeFile("Downloads/" + names[i], {});
        QFile file(path);
        // Stretches the empty file to the wanted length without writing data, so even the 500 MiB
        // row takes next to no disk space.
        QVERIFY(file.resize(sizes[i]));
        const QString lower = names[i].toLower();
        // Works out the expected payload with the rule the rows describe: the ending in any case,
        // and a length above 0.
        if (sizes[i] > 0 && (lower.endsWith(".dmg") || lower.endsWith(".pkg"))) {
            expectedPayload << path;
            total += sizes[i];
        }
    }
    FakeSizes fake; // phase-two measurements all read 0, so only the installer item can appear
    const auto items = ScanEngine(fake.function()).scan({});
    if (listed < 0) {
        QVERIFY(items.isEmpty());
        return;
    }
    QCOMPARE(items.size(), 1);
    const ScanItem& item = items[0];
    QCOMPARE(item.path, home(QStringLiteral("Downloads")));
    QCOMPARE(item.category, ScanCategory::safeCache);
    QCOMPARE(item.size, total);
    // The same number has to appear in both the name and the reason, and it counts installers, not
    // all files in Downloads.
    const QString n = QString::number(listed);
    QCOMPARE(item.name, "Downloads 里的安装包（" + n + " 个 dmg/pkg）");
    QCOMPARE(item.reason, "只移动这 " + n + " 个安装包，Downloads 里的其它文件不动");
    // The order within the payload is not part of what is checked, so both lists are sorted first.
    QStringList payload = item.payload;
    payload.sort();
    expectedPayload.sort();
    QCOMPARE(payload, expectedPayload);
}

// The same file turns up in two items, once as a large entry of Downloads and once in the payload
// of the installer item. The two sizes come by different ways: the file's length for the installer
// rule, the fake's table for the entry.
void TestScanEngine::largeInstallerCountsTwice() {
    const QString dmg = TempHome::instance()->writeFile(QStringLiteral("Downloads/os.dmg"), {});
    QFile file(dmg);
    QVERIFY(file.resize(4 * GiB));
    FakeSizes fake;
    fake.sizes[dmg] = 4 * GiB;
    const auto items = ScanEngine(fake.function()).scan({});
    QCOMPARE(items.size(), 2);
    // Equal sizes: the phase-two entry was found first.
    QCOMPARE(items[0].path, dmg);
    QCOMPARE(items[0].category, ScanCategory::largeFile);
    QCOMPARE(items[1].payload, QStringList{dmg});
}

// Items go by size, largest first, and equal sizes stay in the order they were found: the caches
// in rule order, then the root entries. The 5 GiB folder is found after both caches and still
// comes first, which shows that sorting took place.
void TestScanEngine::equalSizesKeepDiscoveryOrder() {
    const QString logs = TempHome::instance()->makeDir(QStringLiteral("Library/Logs"));
    const QString gradle = TempHome::instance()->makeDir(QStringLiteral(".gradle/caches"));
    const QString big = TempHome::instance()->makeDir(QStringLiteral("Movies/raw"));
    const QString bigger = TempHome::instance()->makeDir(QStringLiteral("Code/sdk-images"));
    FakeSizes fake;
    fake.sizes[logs] = 4 * GiB;
    fake.sizes[gradle] = 4 * GiB;
    fake.sizes[big] = 4 * GiB;
    fake.sizes[bigger] = 5 * GiB;
    const auto items = ScanEngine(fake.function()).scan({});
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0].path, bigger);
    QCOMPARE(items[1].path, logs);
    QCOMPARE(items[2].path, gradle);
    QCOMPARE(items[3].path, big);
}

void TestScanEngine::emptyHomeYieldsNothing() {
    FakeSizes fake;
    QStringList texts;
    ScanEngine engine(fake.function());
    // The order counts: the roots are scanned in it, and it therefore decides between root entries
    // of equal size.
    QCOMPARE(engine.scanRoots(), (QStringList{"Code", "wkspaces", "wkspace", "Projects",
                                              "Downloads", "Documents", "Movies", "Pictures"}));
    // Roots that do not exist are skipped without a progress text or a measurement.
    QVERIFY(engine.scan([&](const QString& text) { texts << text; }).isEmpty());
    QVERIFY(texts.isEmpty());
    QVERIFY(fake.measured.isEmpty());
}

void TestScanEngine::realDuMeasuresRealFiles() {
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Code/含 空格 😀"));
    for (int i = 0; i < 3; ++i)
        TempHome::instance()->writeFile(QStringLiteral("Code/含 空格 😀/f%1").arg(i),
                                        QByteArray(100 * 1024, 'x'));
    const qint64 size = ScanEngine::duSize(folder);
    // Three files of 100 KiB make 300 KiB. The upper bound leaves room for the blocks of the
    // folder itself, which differ between file systems.
    QVERIFY2(size >= 300 * 1024 && size < 400 * 1024, qPrintable(QString::number(size)));
    QCOMPARE(size % 1024, 0);

    // A name that looks like an option is still a path.
    const QString dashed = TempHome::instance()->writeFile(QStringLiteral("-sh"), "x");
    // Makes the relative path "-sh" reach the file. It is the one that begins with a dash; the
    // absolute path begins with the home's.
    QDir::setCurrent(TempHome::instance()->path());
    QVERIFY(ScanEngine::duSize(QStringLiteral("-sh")) > 0);
    QVERIFY(ScanEngine::duSize(dashed) > 0);

    // The default size function is du: a real scan finds a real cache.
    const QString logs = TempHome::instance()->makeDir(QStringLiteral("Library/Logs"));
    // Real bytes instead of a stretched file, because du counts occupied blocks and a hole has
    // none. 51 MiB is just above the 50 MiB limit.
    TempHome::instance()->writeFile(QStringLiteral("Library/Logs/big.log"),
                                    QByteArray(51 * MiB, 'l'));
    const auto items = ScanEngine().scan({});
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].path, logs);
    QVERIFY(items[0].size > 50 * MiB);
}

// Each way of failing gives 0 instead of an error. The path "/" is a folder that exists, so in the
// other three rows the fault lies with the program: it cannot start, prints nothing, or, like
// echo, prints its arguments back.
void TestScanEngine::duFailuresGiveZero_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("path");
    QTest::newRow("missing path") << "/usr/bin/du"
                                  << "/nonexistent/ov-missing";
    QTest::newRow("program missing") << "/nonexistent/du"
                                     << "/";
    QTest::newRow("prints nothing") << "/bin/true"
                                    << "/";
    QTest::newRow("prints no number") << "/bin/echo"
                                      << "/";
}

void TestScanEngine::duFailuresGiveZero() {
    QFETCH(QString, tool);
    QFETCH(QString, path);
    QCOMPARE(duSizeWith(tool, path), qint64(0));
}

// The figure is in KiB and needs a tab after it; blanks and a plus sign are accepted. What does
// not parse, is negative or would overflow gives 0.
void TestScanEngine::duFigures_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("figure and path") << QByteArray("12\t/x\n") << qint64(12 * 1024);
    QTest::newRow("blanks around the figure") << QByteArray("  12 \t/x\n") << qint64(12 * 1024);
    QTest::newRow("figure alone") << QByteArray("12\n") << qint64(0);
    QTest::newRow("plus sign") << QByteArray("+7\t/x\n") << qint64(7 * 1024);
    QTest::newRow("zero") << QByteArray("0\t/x\n") << qint64(0);
    // 9007199254740991 is 2^53 - 1, and times 1024 that is 2^63 - 1024, which still fits in a
    // qint64. One more would give 2^63, so the range has to be checked before multiplying.
    QTest::newRow("largest that fits in bytes")
        << QByteArray("9007199254740991\t/x\n") << qint64(9007199254740991) * 1024;
    QTest::newRow("one more does not fit") << QByteArray("9007199254740992\t/x\n") << qint64(0);
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999\t/x\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5\t/x\n") << qint64(0);
    QTest::newRow("negative zero") << QByteArray("-0\t/x\n") << qint64(0);
    // This figure parses as a qint64 but has no room to be multiplied by 1024, so parsing alone is
    // not enough of a check.
    QTest::newRow("most negative") << QByteArray("-9223372036854775808\t/x\n") << qint64(0);
    QTest::newRow("not a number") << QByteArray("12k\t/x\n") << qint64(0);
    QTest::newRow("sign alone") << QByteArray("-\t/x\n") << qint64(0);
    // The figure itself is readable. The invalid byte in the path behind it makes the whole output
    // count for nothing.
    QTest::newRow("not UTF-8") << QByteArray("12\t/\xff\n") << qint64(0);
}

// du is replaced by a script that prints the row's output, so the figure goes
// through the same reading as a real du's.
void TestScanEngine::duFigures() {
    QFETCH(QByteArray, output);
    QFETCH(qint64, bytes);
    // The output goes through a file that cat copies, so tabs and the byte 0xff arrive as they
    // are, without any quoting in the script.
    const QString printed = TempHome::instance()->writeFile(QStringLiteral("du-output"), output);
    const QString script = TempHome::instance()->writeFile(
        QStringLiteral("du"), "#!/bin/sh\nexec cat '" + printed.toUtf8() + "'\n");
    // Without the execute bit the script could not be started, and each row would read 0.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The script ignores its arguments, so the path has no influence on the figure.
    QCOMPARE(duSizeWith(script, QStringLiteral("/x")), bytes);
}

// The rows make files whose length and occupied space differ, in both directions: holes make a
// file longer than the space it takes, reserved blocks make it take more than its length.
void TestScanEngine::plainFilesAgreeWithDu_data() {
    QTest::addColumn<qint64>("written");      // bytes of data
    QTest::addColumn<qint64>("at");           // where they start
    QTest::addColumn<qint64>("length");       // then the file is cut or stretched to this
    QTest::addColumn<qint64>("preallocated"); // then this many bytes from the start are reserved
    QTest::addColumn<bool>("keepLength");     // by a reservation that leaves the length alone
    // The literals need the LL suffix because the columns are qint64: Qt Test compares the types
    // of a row's values with the columns and rejects a plain int.
    QTest::newRow("empty") << 0LL << 0LL << 0LL << 0LL << false;
    QTest::newRow("one byte") << 1LL << 0LL << 1LL << 0LL << false;
    QTest::newRow("a page and a byte") << 4097LL << 0LL << 4097LL << 0LL << false;
    QTest::newRow("a megabyte and a half") << 3 * MiB / 2 << 0LL << 3 * MiB / 2 << 0LL << false;
    QTest::newRow("sparse, nothing written") << 0LL << 0LL << GiB << 0LL << false;
    QTest::newRow("sparse, data in the middle") << 64 * 1024LL << 512 * MiB << GiB << 0LL << false;
    QTest::newRow("sparse, a hole at the end") << 10 * 1024LL << 0LL << 100 * MiB << 0LL << false;
    QTest::newRow("preallocated") << 0LL << 0LL << 0LL << 8 * MiB << false;
    QTest::newRow("preallocated beyond its length") << 100LL << 0LL << 100LL << 4 * MiB << true;
    QTest::newRow("preallocated under a hole") << 0LL << 0LL << 64 * MiB << MiB << true;
}

void TestScanEngine::plainFilesAgreeWithDu() {
    QFETCH(qint64, written);
    QFETCH(qint64, at);
    QFETCH(qint64, length);
    QFETCH(qint64, preallocated);
    QFETCH(bool, keepLength);
    const QString path = home(QStringLiteral("Downloads/image.dmg"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // Closes the descriptor on each way out, including the early returns of a failed check or a
    // skip.
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    const QByteArray data(written, 'd');
    // Writing at an offset beyond the end leaves a hole before the data. With 64 KiB at 512 MiB,
    // nothing is stored for the first half of the file.
    QCOMPARE(::pwrite(fd, data.constData(), data.size(), at), ssize_t(written));
    QCOMPARE(::ftruncate(fd, length), 0);
    // Mode 0 also lengthens the file if needed, so the row with length 0 ends at 8 MiB.
    // FALLOC_FL_KEEP_SIZE reserves the blocks and leaves the length at, say, 100 bytes.
    if (preallocated > 0 &&
        ::fallocate(fd, keepLength ? FALLOC_FL_KEEP_SIZE : 0, 0, preallocated) != 0)
        QSKIP("the file system takes no preallocation");
    // Written out, so that both readings see the blocks as they stay.
    QCOMPARE(::fsync(fd), 0);

    const std::optional<qint64> du = realDu(path);
    QVERIFY(du);
    QCOMPARE(ScanEngine::duSize(path), *du);
    // Proves that the reservation took effect. Otherwise the two figures could agree without any
    // reserved block being involved.
    if (preallocated > 0)
        QVERIFY2(*du >= preallocated, qPrintable(QString::number(*du)));
}

// The folders, links and cache folders go to du, plain files not.
void TestScanEngine::onlyWhatIsNotAPlainFileRunsDu() {
    TempHome* temp = TempHome::instance();
    const QString logs = temp->makeDir(QStringLiteral("Library/Logs"));
    const QString project = temp->makeDir(QStringLiteral("Code/project"));
    temp->writeFile(QStringLiteral("Code/project/main.cpp"), QByteArray(9000, 'c'));
    const QString readme = temp->writeFile(QStringLiteral("Code/README.md"), "readme");
    const QString link = home(QStringLiteral("Code/readme link"));
    QVERIFY(QFile::link(readme, link));
    const QString unpacked = temp->makeDir(QStringLiteral("Downloads/unpacked"));
    // The files hold 5000 bytes but are 200 MiB long. By length the two installers make 400 MiB,
    // whichever case the ending has; by occupied space they are far too small to make items of
    // their own as root entries.
    for (const char* name : {"Downloads/a.dmg", "Downloads/b.PKG", "Downloads/notes.txt"}) {
        QFile image(temp->writeFile(QString::fromUtf8(name), QByteArray(5000, 'i')));
        QVERIFY(image.resize(200 * MiB));
    }

    QStringList measured;
    QList<ScanItem> items;
    {
        // The recorder has to exist before the scan starts, and its list is copied out before the
        // block ends and the recorder goes.
        const RecordingDu du(temp->path());
        QVERIFY(du.ready());
        items = ScanEngine().scan({});
        measured = du.measured();
    }
    measured.sort();
    // main.cpp is missing here on purpose: entries are measured one level below a root, and a
    // folder is left to du as a whole.
    QStringList expected{logs, project, link, unpacked};
    expected.sort();
    QCOMPARE(measured, expected);
    // The installers still make their item, from their lengths.
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].size, 400 * MiB);
}

// The link is new and its target 1000 days old, so the two dates cannot be mixed up. If links were
// followed, a fresh link to an old file would look ready for the archive.
void TestScanEngine::mtimeDoesNotFollowLinks() {
    const QString target = TempHome::instance()->writeFile(QStringLiteral("old.txt"), "x");
    setAge(target, 1000);
    const QString link = TempHome::instance()->file(QStringLiteral("link"));
    QVERIFY(QFile::link(target, link));
    const auto linkDate = ScanEngine::mtime(link);
    const auto targetDate = ScanEngine::mtime(target);
    QVERIFY(linkDate && targetDate);
    QVERIFY(Clock::wholeDaysBetween(*targetDate, QDateTime::currentDateTime()) >= 1000);
    QVERIFY(Clock::wholeDaysBetween(*linkDate, QDateTime::currentDateTime()) < 2);
    // A missing path gives no date at all, which is the case the rows without a date rely on.
    QVERIFY(!ScanEngine::mtime(TempHome::instance()->file(QStringLiteral("nothing"))));
}

ORVANE_TEST_MAIN(TestScanEngine)
#include "tst_scanengine.moc"
