/*
 * Runs ArchiveEngine's transfers, refusals and size checks on real folders and compares what it
 * throws, reports and leaves on disk with what is expected. initTestCase builds one source tree
 * that many of the tests share; a test wraps it with itemFor, pairs it with a target from targetOf
 * and hands both to the engine. Copies to a mounted volume go onto a fresh TmpfsMount and are
 * skipped where none can be mounted, while Windows targets use windowsTools() and land in a
 * temporary folder. Progress goes through a ProgressRecorder whose list is read after archive
 * returns, and before-and-after snapshots show which files arrived or stayed untouched.
 */
#include "ArchiveFixtures.h"
#include "FixtureTree.h"
#include "ProgressRecorder.h"
#include "ScopedEnv.h"
#include "TestMain.h"
#include "TmpfsMount.h"

#include "archive/ArchiveEngine.h"
#include "platform/Clock.h"
#include "scan/ScanEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <optional>

using Kind = ArchiveEngine::ArchiveError::Kind;
using Sizes = ArchiveEngine::Sizes;
using ArchiveFixtures::itemFor;
using ArchiveFixtures::targetOf;
using ArchiveFixtures::windowsTools;

namespace {

// Runs `archive` and gives the ArchiveError it threw, if any.
std::optional<ArchiveEngine::ArchiveError> archiveError(ArchiveEngine& engine, const ScanItem& item,
                                                        const ArchiveTarget& target,
                                                        const ArchiveEngine::Progress& progress) {
    // An exception that is not an ArchiveError passes through to the caller, so a test that
    // expects a LaunchError calls archive directly instead of using this helper.
    try {
        engine.archive(item, target, progress);
    } catch (const ArchiveEngine::ArchiveError& error) {
        // Returned by value: the caught object ends with the handler, while callers go on to read
        // its kind, code and text.
        return error;
    }
    // No value means that archive returned normally, so callers check with QVERIFY before they
    // read through the optional.
    return std::nullopt;
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once for each row that one
// adds. A failed QVERIFY or QCOMPARE returns from the current function at once, so cleanup here
// hangs on destructors and scope guards.
class TestArchiveEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void errorDescriptions_data();
    void errorDescriptions();
    void refusedBeforeTransfer_data();
    void refusedBeforeTransfer();
    void unreachable_data();
    void unreachable();
    void cancelBeforeTransfer();
    void rsyncFailsToStart();
    void lastProgressLineEndedByCr();
    void copyToMountedVolume();
    void copyToFullVolume();
    void replacedFilesAreKeptBeside();
    void partialFolderNameArrives_data();
    void partialFolderNameArrives();
    void tarStream();
    void tarStreamIgnoresCancel();
    void tarStreamFailures_data();
    void tarStreamFailures();
    void tarStreamLaunchFailure();
    void tarStreamRefusesAFolderThere_data();
    void tarStreamRefusesAFolderThere();
    void windowsHostWithRsync();
    void verifyWindows_data();
    void verifyWindows();
    void destinationExists_data();
    void destinationExists();

private:
    // Holds the shared tree, the fake rsync scripts and further sources, and is removed with the
    // test object. Tests share it, so a new file here needs a name that no other test relies on
    // being absent, such as "no-rsync", "no-tar" or "no-ssh".
    QTemporaryDir m_work;
    // Path of the shared source folder, set once in initTestCase. Tests compare copies with it
    // after the transfer, so a test that needs a changed source makes a folder of its own.
    QString m_tree;
};

// A failure here keeps Qt Test from running the test functions, which would otherwise work on an
// empty m_tree.
void TestArchiveEngine::initTestCase() {
    QVERIFY(m_work.isValid());
    m_tree = FixtureTree::make(m_work.path(), QStringLiteral("旧项目 old project"));
}

// The descriptions are built here, while the rows are being made; the test function only compares
// two finished strings.
void TestArchiveEngine::errorDescriptions_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");
    using Error = ArchiveEngine::ArchiveError;
    QTest::newRow("toolMissing") << Error::toolMissing("rsync").description()
                                 << "系统里找不到 rsync";
    QTest::newRow("failed") << Error::failed(23, "some files vanished").description()
                            << "传输失败（退出码 23）：some files vanished";
    // The code -1 stands for a process that never started and is printed like an exit code;
    // rsyncFailsToStart gets the same value from a real run.
    QTest::newRow("failed to start")
        << Error::failed(-1, "x").description() << "传输失败（退出码 -1）：x";
    QTest::newRow("badConfig") << Error::badConfig("主机或目录为空").description()
                               << "配置不完整：主机或目录为空";
    QTest::newRow("notMounted") << Error::notMounted("/Volumes/备份").description()
                                << "/Volumes/备份 没有挂载或不可写";
    QTest::newRow("cancelled") << Error::cancelled().description() << "已手动停止";
    QTest::newRow("notSent") << Error::notSent("目标上已有 C:\\A").description()
                             << "没有传输：目标上已有 C:\\A";
    // what() gives bytes, so they are decoded as UTF-8 before the comparison; a different encoding
    // there would garble the Chinese text.
    QTest::newRow("what() is the description in UTF-8")
        << QString::fromUtf8(Error::cancelled().what()) << "已手动停止";
}

void TestArchiveEngine::errorDescriptions() {
    QFETCH(QString, description);
    QFETCH(QString, expected);
    QCOMPARE(description, expected);
}

// The expected kind travels as an int, and text holds the error's bare detail, such as the host
// message, the tool's name or the mount's path, not the full description.
void TestArchiveEngine::refusedBeforeTransfer_data() {
    QTest::addColumn<ArchiveTarget>("target");
    QTest::addColumn<bool>("rsyncPresent");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    const QString missing = m_work.filePath(QStringLiteral("no such mount"));
    // Has to name a file that the shared tree really holds. Were it absent, the row would still
    // pass, since a missing folder gives the same kind and the same text.
    const QString file = m_work.filePath(QStringLiteral("旧项目 old project/zero length"));
    // A folder on the home folder's own file system: an unmounted mount point.
    const QString sameFileSystem = TempHome::instance()->makeDir(QStringLiteral("mnt/backup"));

    QTest::newRow("ssh target without host") << targetOf(BackendKind::macSSH, "", "~/Archive")
                                             << true << int(Kind::badConfig) << "主机或目录为空";
    QTest::newRow("target without path") << targetOf(BackendKind::nasSSH, "nas", "") << true
                                         << int(Kind::badConfig) << "主机或目录为空";
    // A host that starts with "-" is refused just like an empty one; ssh would read it as an
    // option, and this one carries a command to run.
    QTest::newRow("host read as an option")
        << targetOf(BackendKind::macSSH, "-oProxyCommand=touch /tmp/x", "~/A") << true
        << int(Kind::badConfig) << "主机或目录为空";
    QTest::newRow("no rsync, ssh target") << targetOf(BackendKind::macSSH, "mac", "~/A") << false
                                          << int(Kind::toolMissing) << "rsync";
    // rsync is asked for even where the stream would not use it, so the tool check comes before
    // the choice between rsync and tar.
    QTest::newRow("no rsync, Windows target that would use tar")
        << targetOf(BackendKind::windowsSSH, "pc", "C:/A") << false << int(Kind::toolMissing)
        << "rsync";
    // Both faults are present, no rsync and no mount folder, and the expected toolMissing fixes
    // the order: the tool is checked before the mount.
    QTest::newRow("no rsync, mounted target") << targetOf(BackendKind::mountedVolume, "", missing)
                                              << false << int(Kind::toolMissing) << "rsync";
    QTest::newRow("mount folder missing") << targetOf(BackendKind::mountedVolume, "", missing)
                                          << true << int(Kind::notMounted) << missing;
    QTest::newRow("mount folder is a file")
        << targetOf(BackendKind::mountedVolume, "", file) << true << int(Kind::notMounted) << file;
    // The folder exists, so existence alone is not enough: copying into an unmounted mount point
    // would fill the home disk instead of the backup volume.
    QTest::newRow("mount folder on the home file system")
        << targetOf(BackendKind::mountedVolume, "", sameFileSystem) << true << int(Kind::notMounted)
        << sameFileSystem;
}

void TestArchiveEngine::refusedBeforeTransfer() {
    QFETCH(ArchiveTarget, target);
    QFETCH(bool, rsyncPresent);
    QFETCH(int, kind);
    QFETCH(QString, text);

    ToolPaths tools = windowsTools();
    // Nothing creates a file of this name, so the engine is given a path to an rsync that does not
    // exist.
    if (!rsyncPresent)
        tools.rsync = m_work.filePath(QStringLiteral("no-rsync"));
    ArchiveEngine engine(tools);
    ProgressRecorder recorder;
    const auto error = archiveError(engine, itemFor(m_tree), target, recorder.callback());
    QVERIFY(error);
    QCOMPARE(int(error->kind()), kind);
    QCOMPARE(error->text(), text);
    // A refusal comes before the first progress report, so a caller never sees a transfer
    // announced that was then refused.
    QVERIFY(recorder.reports().isEmpty());
}

// The rows cover the negative answers; the positive one is checked in copyToMountedVolume, where a
// second file system is at hand.
void TestArchiveEngine::unreachable_data() {
    QTest::addColumn<ArchiveTarget>("target");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("ssh target without host") << targetOf(BackendKind::macSSH, "", "~/A") << false;
    QTest::newRow("mount folder missing")
        << targetOf(BackendKind::mountedVolume, "", m_work.filePath("none")) << false;
    QTest::newRow("mount folder on the home file system")
        << targetOf(BackendKind::mountedVolume, "", TempHome::instance()->makeDir("mnt/x"))
        << false;
}

// checkConnectivity gives false for targets that archive refuses with an exception, so it can be
// asked without a try block.
void TestArchiveEngine::unreachable() {
    QFETCH(ArchiveTarget, target);
    QFETCH(bool, reachable);
    ArchiveEngine engine(windowsTools());
    QCOMPARE(engine.checkConnectivity(target), reachable);
}

// Checks the flag alone, with no archive call: it starts unset, and a second cancel leaves it set
// instead of toggling it.
void TestArchiveEngine::cancelBeforeTransfer() {
    ArchiveEngine engine;
    QVERIFY(!engine.isCancelled());
    engine.cancel();
    QVERIFY(engine.isCancelled());
    engine.cancel();
    QVERIFY(engine.isCancelled());
}

void TestArchiveEngine::rsyncFailsToStart() {
    // Executable, but nothing the system can run.
    const QString rsync = m_work.filePath(QStringLiteral("broken-rsync"));
    QFile file(rsync);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, '\0'));
    // Closing writes out the buffered bytes and also matters for the launch: Linux refuses to
    // execute a file that is still open for writing, which would be a different failure from the
    // one wanted here.
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));

    ToolPaths tools = ToolPaths::current();
    tools.rsync = rsync;
    ArchiveEngine engine(tools);
    ProgressRecorder recorder;
    const auto error = archiveError(
        engine, itemFor(m_tree), targetOf(BackendKind::macSSH, "mac", "~/A"), recorder.callback());
    QVERIFY(error);
    // The file exists and is executable, so the check for a missing tool lets it pass and the
    // error comes from the launch itself: failed with code -1, not toolMissing.
    QCOMPARE(error->kind(), Kind::failed);
    QCOMPARE(error->code(), -1);
    QVERIFY(!error->text().isEmpty());
    // The preparation report goes out before rsync is launched, and a failed launch adds neither a
    // percentage nor a completion report.
    QCOMPARE(recorder.reports().size(), 1);
    QCOMPARE(recorder.reports().first().text, QStringLiteral("准备传输 旧项目 old project"));
}

void TestArchiveEngine::lastProgressLineEndedByCr() {
    // An rsync whose output ends with a progress line and its CR, nothing after.
    const QString rsync = m_work.filePath(QStringLiteral("cr-rsync"));
    QFile file(rsync);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // After the C++ and printf escapes the script prints "a/one", a line feed, then "    500  50%"
    // and a CR. A reader that waits for a line feed to end the last line would drop the 50%.
    file.write("#!/bin/sh\nprintf 'a/one\\n    500  50%%\\r'\n");
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));

    ToolPaths tools = ToolPaths::current();
    tools.rsync = rsync;
    ArchiveEngine engine(tools);
    ScanItem item = itemFor(m_tree);
    // With a size of 1000 the 500 bytes and the 50% in the script's line agree, so the expected
    // fraction is 0.5 whichever of the two the engine reads.
    item.size = 1000;
    ProgressRecorder recorder;
    engine.archive(item, targetOf(BackendKind::macSSH, "mac", "~/A"), recorder.callback());
    const QList<ProgressRecorder::Report> reports = recorder.reports();
    // One report for the preparation, one for the progress line and one for the end. The file name
    // line "a/one" makes no report of its own.
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports.at(1).fraction, 0.5);
    QCOMPARE(reports.at(1).text, item.name);
    QCOMPARE(reports.at(2).text, item.name + QStringLiteral(" 完成"));
}

// Needs a real second file system, because a mount folder on the home folder's file system is
// refused before the copy, as refusedBeforeTransfer checks.
void TestArchiveEngine::copyToMountedVolume() {
    TmpfsMount volume;
    if (!volume.mount())
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", volume.path());
    // The trailing "/" is deliberate: rsync takes "folder/" as the folder's contents and would
    // scatter them over the volume's root.
    const ScanItem item = itemFor(m_tree + QLatin1Char('/'));
    ArchiveEngine engine;
    QVERIFY(engine.checkConnectivity(target));

    // Before the copy: the mount measures, the missing copy counts as 0.
    const std::optional<Sizes> before = engine.verify(item, target);
    QVERIFY(before);
    // Sizes are in KiB: duSize gives bytes, and the integer division drops the rest.
    QCOMPARE(before->local, ScanEngine::duSize(m_tree) / 1024);
    QCOMPARE(before->remote, 0);

    ProgressRecorder recorder;
    engine.archive(item, target, recorder.callback());

    // The trailing "/" of the source was dropped: the folder arrives whole.
    const QString copy = volume.path() + QLatin1Char('/') + item.name;
    // ".DS_Store" is left out on the source side alone. The copy is listed in full, so such a file
    // that did arrive would show up as a difference.
    QCOMPARE(FixtureTree::snapshot(copy), FixtureTree::snapshot(m_tree, {".DS_Store"}));
    // Guards the comparison above, which two empty snapshots would also pass.
    QVERIFY(!FixtureTree::snapshot(m_tree).isEmpty());

    const QList<ProgressRecorder::Report> reports = recorder.reports();
    QVERIFY(reports.size() >= 3);
    QCOMPARE(reports.at(0).text, QStringLiteral("准备复制 ") + item.name);
    QCOMPARE(reports.at(0).fraction, 0.0);
    // A mounted target gets two opening reports, "准备复制" and then "准备传输", both at 0, which is why
    // the loop below starts at index 2.
    QCOMPARE(reports.at(1).text, QStringLiteral("准备传输 ") + item.name);
    QCOMPARE(reports.at(1).fraction, 0.0);
    QCOMPARE(reports.last().text, item.name + QStringLiteral(" 完成"));
    QCOMPARE(reports.last().fraction, 1.0);
    // Covers the reports between the two opening ones and the last. The first of them is compared
    // with the 0.0 at index 1, so a repeated or zero fraction fails. With exactly three reports
    // the body does not run.
    for (qsizetype i = 2; i + 1 < reports.size(); ++i) {
        QCOMPARE(reports.at(i).text, item.name);
        QVERIFY(reports.at(i).fraction > reports.at(i - 1).fraction);
        QVERIFY(reports.at(i).fraction <= 1.0);
    }

    const std::optional<Sizes> after = engine.verify(item, target);
    QVERIFY(after);
    QCOMPARE(after->local, before->local);
    // Compared with a fresh measurement of the copy and not with the local size, as two file
    // systems may allocate different space for the same files.
    QCOMPARE(after->remote, ScanEngine::duSize(copy) / 1024);
    QVERIFY(after->remote > 0);
}

// The shared tree has to stay larger than this 64 KiB volume, or rsync would succeed and no error
// would come.
void TestArchiveEngine::copyToFullVolume() {
    TmpfsMount volume;
    if (!volume.mount(QStringLiteral("64k")))
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", volume.path());
    ArchiveEngine engine;
    // The empty braces pass no progress callback, so the engine has to work without one.
    const auto error = archiveError(engine, itemFor(m_tree), target, {});
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::failed);
    // A positive code is rsync's own exit code, which tells a transfer that broke off from the -1
    // of one that never started.
    QVERIFY(error->code() > 0);
    // rsync's own error output, trimmed.
    QVERIFY2(error->text().contains(QLatin1String("No space left on device")),
             qPrintable(error->text()));
    QCOMPARE(error->text(), error->text().trimmed());
}

void TestArchiveEngine::replacedFilesAreKeptBeside() {
    TmpfsMount volume;
    if (!volume.mount())
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    const QDateTime moment(QDate(2024, 3, 5), QTime(6, 7, 8));
    // The name of the folder for kept files carries the time to the second. Fixing the clock at
    // 2024-03-05 06:07:08 makes it ".replaced-20240305-060708" and lets two runs fall into the
    // same second.
    Clock::setSource([moment] { return moment; });
    // The clock source is set for the whole process, so it is put back by a guard that also runs
    // when a check returns early; otherwise later tests would go on with the fixed time.
    const auto restoreClock = qScopeGuard([] { Clock::setSource({}); });
    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", volume.path());
    const QString source = ArchiveFixtures::sameNamedFolder(m_work.path(), "同名 same", 1);
    const QString landing = volume.path() + QStringLiteral("/同名 same");
    const QString sameSecond = landing + QStringLiteral(".replaced-20240305-060708");
    ArchiveEngine engine;

    // A first copy, and the same folder again: nothing is replaced.
    for (int run = 0; run < 2; ++run) {
        engine.archive(itemFor(source), target, {});
        // Files that are already there unchanged are not kept aside, so the second run reports no
        // kept files, just like the first.
        QCOMPARE(engine.keptFiles(), std::optional<ArchiveEngine::KeptFiles>());
    }
    QCOMPARE(ArchiveFixtures::keptFolders(volume.path(), "同名 same"), QStringList());

    // An earlier run of the same second kept files under the first name; they stay as they are.
    QVERIFY(FixtureTree::writeRandomFile(sameSecond + QStringLiteral("/同名 same/共有 shared.bin"),
                                         100, 9));
    // Both snapshots must be taken before the next archive call, since they are the record of what
    // that call may not lose or alter.
    const QMap<QString, QString> keptEarlier = FixtureTree::snapshot(sameSecond);
    const QMap<QString, QString> firstCopy = FixtureTree::snapshot(landing);
    const QString second =
        ArchiveFixtures::sameNamedFolder(m_work.filePath(QStringLiteral("second")), "同名 same", 2);
    engine.archive(itemFor(second), target, {});

    // The plain name is already taken by the earlier run, so the new folder gets "-2" appended
    // instead of mixing its files with the older ones.
    const ArchiveEngine::KeptFiles expected{sameSecond + QStringLiteral("-2"), true};
    QCOMPARE(engine.keptFiles(), std::optional(expected));
    QCOMPARE(expected.text(), QStringLiteral("目标上被替换的原有文件已保留在：") + expected.folder);
    QCOMPARE(FixtureTree::snapshot(sameSecond), keptEarlier);
    // The old files may now be in either of two places, still in the landing folder or in the kept
    // one under the item's name, so both are searched before a file counts as lost.
    const QStringList lost = ArchiveFixtures::lostFiles(
        firstCopy, landing, expected.folder + QStringLiteral("/同名 same"));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    // What the size check measures is the new copy, not what was kept beside it.
    const std::optional<Sizes> sizes = engine.verify(itemFor(second), target);
    QVERIFY(sizes);
    QCOMPARE(sizes->remote, ScanEngine::duSize(landing) / 1024);
}

// ".orvane-partial" inside an item is the user's own data here. If the engine treated that name as
// its own working folder, these files would be skipped or removed without an error.
void TestArchiveEngine::partialFolderNameArrives_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files"); // in the item's folder
    QTest::addColumn<bool>("landingThere");

    // The order counts: the test puts an older version of the first entry at the destination, so
    // the file being replaced is the one inside ".orvane-partial".
    const QStringList deep{"a/b/.orvane-partial/x", "a/data"};
    QTest::newRow("deep inside") << "项目 deep" << deep << false;
    QTest::newRow("deep inside, onto a copy there") << "项目 again" << deep << true;
    QTest::newRow("at the top") << "项目 top" << QStringList{".orvane-partial/x", "data"} << false;
    QTest::newRow("the folder itself") << ".orvane-partial" << QStringList{"x", "sub/y"} << false;
}

void TestArchiveEngine::partialFolderNameArrives() {
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QFETCH(bool, landingThere);
    TmpfsMount volume;
    if (!volume.mount())
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    const QString source = m_work.filePath(QStringLiteral("partial/") + name);
    // Sources are 3000 bytes and the older copy below is 500, so the size alone tells later which
    // version was kept.
    for (const QString& file : files)
        QVERIFY(FixtureTree::writeRandomFile(source + QLatin1Char('/') + file, 3000, 4));
    const QString landing = volume.path() + QLatin1Char('/') + name;
    if (landingThere)
        QVERIFY(FixtureTree::writeRandomFile(landing + QLatin1Char('/') + files.first(), 500, 5));

    ArchiveEngine engine;
    engine.archive(itemFor(source), targetOf(BackendKind::mountedVolume, "", volume.path()), {});
    QCOMPARE(FixtureTree::snapshot(landing), FixtureTree::snapshot(source));
    const QStringList kept = ArchiveFixtures::keptFolders(volume.path(), name);
    // Has to come before kept[0] is read: a wrong count returns here instead of indexing an empty
    // list.
    QCOMPARE(kept.size(), landingThere ? 1 : 0);
    // What the copy replaced was kept before the new file took its place.
    if (landingThere)
        QCOMPARE(QFileInfo(volume.path() + QLatin1Char('/') + kept[0] + QLatin1Char('/') + name +
                           QLatin1Char('/') + files.first())
                     .size(),
                 500);
}

// The temporary folder plays the Windows host's disk. A fraction of -1 marks a report without a
// percentage, as a tar stream has no known total; just the last report carries a real fraction,
// 1.0.
void TestArchiveEngine::tarStream() {
    QTemporaryDir windows;
    const ArchiveTarget target = targetOf(BackendKind::windowsSSH, "pc", windows.path());
    const ScanItem item = itemFor(m_tree);
    ArchiveEngine engine(windowsTools());
    ProgressRecorder recorder;
    engine.archive(item, target, recorder.callback());

    const QString copy = windows.filePath(item.name);
    const QMap<QString, QString> sent = FixtureTree::snapshot(m_tree);
    // Compared with the full source, without leaving out ".DS_Store" as the mounted copy does.
    QCOMPARE(FixtureTree::snapshot(copy), sent);

    const QList<ProgressRecorder::Report> reports = recorder.reports();
    QVERIFY(reports.size() >= 3);
    QCOMPARE(reports.first().fraction, -1.0);
    QCOMPARE(reports.first().text,
             QStringLiteral("准备传输 ") + item.name + QStringLiteral("（tar 管道，无百分比）"));
    QCOMPARE(reports.last().fraction, 1.0);
    QCOMPARE(reports.last().text, item.name + QStringLiteral(" 完成"));
    qint64 count = 0;
    const QString prefix = item.name + QStringLiteral(" · 已传 ");
    for (qsizetype i = 1; i + 1 < reports.size(); ++i) {
        const ProgressRecorder::Report& report = reports.at(i);
        QCOMPARE(report.fraction, -1.0);
        QVERIFY2(report.text.startsWith(prefix) && report.text.endsWith(QStringLiteral(" 个文件")),
                 qPrintable(report.text));
        // Takes the number from the text: after the prefix is cut, "12 个文件" is split at the space
        // and gives 12. Text that is no number gives 0, which fails once a higher count was seen.
        const qint64 shown =
            report.text.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toLongLong();
        // Equal counts may follow one another, but a lower one may not.
        QVERIFY(shown >= count);
        count = shown;
    }
    // One line per entry sent: the folder itself and everything in it.
    QCOMPARE(count, qint64(sent.size() + 1));
}

void TestArchiveEngine::tarStreamIgnoresCancel() {
    QTemporaryDir windows;
    const ArchiveTarget target = targetOf(BackendKind::windowsSSH, "pc", windows.path());
    ArchiveEngine engine(windowsTools());
    ProgressRecorder recorder;
    const auto record = recorder.callback();
    // The stop arrives while the stream runs; the stream still runs to its end.
    engine.archive(itemFor(m_tree), target, [&](double fraction, const QString& text) {
        if (text.contains(QStringLiteral("已传")))
            engine.cancel();
        record(fraction, text);
    });
    // Also shows that a counting report did arrive; without one the callback would never have
    // called cancel and the rest would prove nothing.
    QVERIFY(engine.isCancelled());
    QCOMPARE(recorder.reports().last().fraction, 1.0);
    QCOMPARE(FixtureTree::snapshot(windows.filePath(QFileInfo(m_tree).fileName())),
             FixtureTree::snapshot(m_tree));
}

void TestArchiveEngine::tarStreamFailures_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("remoteFolderExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // The remote folder exists in this row, so the missing source is the one cause of failure, and
    // the engine gives its own message with tar's exit code 2.
    QTest::newRow("local tar fails first")
        << m_work.filePath(QStringLiteral("vanished folder")) << true << 2 << "打包本地目录时出错";
    // The "%1" stays open because the destination is created later, in the test. The closing CR
    // and LF are part of the expected text, unlike rsync's errors, which arrive trimmed.
    QTest::newRow("remote unpacking fails, its output untrimmed")
        << m_tree << false << 1 << "tar.exe: could not chdir to '%1'\r\n";
}

void TestArchiveEngine::tarStreamFailures() {
    QFETCH(QString, source);
    QFETCH(bool, remoteFolderExists);
    QFETCH(int, code);
    QFETCH(QString, message);

    QTemporaryDir windows;
    const QString folder = remoteFolderExists ? windows.path() : windows.filePath("missing");
    const ArchiveTarget target = targetOf(BackendKind::windowsSSH, "pc", folder);
    ScanItem item = itemFor(source);
    ArchiveEngine engine(windowsTools());
    const auto error = archiveError(engine, item, target, {});
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::failed);
    QCOMPARE(error->code(), code);
    // arg is called just for the message that has a "%1"; on a string without a place marker Qt
    // prints a warning.
    QCOMPARE(error->text(), message.contains(QLatin1String("%1")) ? message.arg(folder) : message);
}

void TestArchiveEngine::tarStreamLaunchFailure() {
    QTemporaryDir windows;
    const ArchiveTarget target = targetOf(BackendKind::windowsSSH, "pc", windows.path());

    // The other tools stay usable, so the error can come from the missing tar alone.
    ToolPaths noTar = windowsTools();
    noTar.tar = m_work.filePath(QStringLiteral("no-tar"));
    ArchiveEngine withoutTar(noTar);
    const auto error = archiveError(withoutTar, itemFor(m_tree), target, {});
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::toolMissing);
    QCOMPARE(error->text(), QStringLiteral("tar"));

    // Without ssh the remote rsync test fails too, so the stream is tried and
    // ssh's launch error comes through as it is.
    ToolPaths noSsh = windowsTools();
    noSsh.ssh = m_work.filePath(QStringLiteral("no-ssh"));
    ArchiveEngine withoutSsh(noSsh);
    QVERIFY_THROWS_EXCEPTION(ArchiveEngine::LaunchError,
                             withoutSsh.archive(itemFor(m_tree), target, {}));
}

void TestArchiveEngine::tarStreamRefusesAFolderThere_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("present"); // "dir", "file" or "none"
    QTest::addColumn<bool>("posixShell"); // the host's login shell; else cmd
    QTest::addColumn<QString>("reason");  // %1: the Windows path of the landing folder

    // The text is the same for a folder and a plain file of that name: whatever stands there
    // blocks the stream, since unpacking keeps nothing aside.
    const QString there = "没有传输：目标上已有 %1，tar 管道会直接覆盖其中的文件";
    QTest::newRow("folder there") << "旧项目 old"
                                  << "dir" << false << there;
    QTest::newRow("a file of that name") << "notes"
                                         << "file" << false << there;
    // cmd cannot be asked about a name with "%...%" in it.
    QTest::newRow("cmd cannot tell")
        << "%TEMP%"
        << "none" << false << "没有传输：无法确认目标上有没有 %1，tar 管道会直接覆盖其中的文件";
    // The name has percent signs here too, yet a POSIX shell does not expand them, so the question
    // gets a real answer and the refusal names what is there instead of saying that it cannot
    // tell.
    QTest::newRow("POSIX login shell, folder there") << "%TEMP% 旧"
                                                     << "dir" << true << there;
}

void TestArchiveEngine::tarStreamRefusesAFolderThere() {
    QFETCH(QString, name);
    QFETCH(QString, present);
    QFETCH(bool, posixShell);
    QFETCH(QString, reason);

    // Lasts until the function returns, early or not, so the choice of shell does not reach the
    // next row.
    const ScopedEnv shell("OV_STANDIN_POSIX_SHELL", posixShell ? "1" : QByteArray());
    QTemporaryDir windows;
    const QString copy = windows.filePath(name);
    if (present == QLatin1String("dir"))
        QVERIFY(FixtureTree::writeRandomFile(copy + QStringLiteral("/说明 readme.txt"), 100));
    else if (present == QLatin1String("file"))
        QVERIFY(FixtureTree::writeRandomFile(copy, 100));
    // Taken after the destination is set up and before the engine runs; the comparison at the end
    // shows that a refusal changed nothing there.
    const QMap<QString, QString> before = FixtureTree::snapshot(windows.path());
    // The source gets a parent folder of its own, "tar " plus the name, so that rows do not
    // collide with one another or with the shared tree.
    const QString source = FixtureTree::make(m_work.filePath(QStringLiteral("tar ") + name), name);

    ArchiveEngine engine(windowsTools());
    ProgressRecorder recorder;
    const auto error =
        archiveError(engine, itemFor(source),
                     targetOf(BackendKind::windowsSSH, "pc", windows.path()), recorder.callback());
    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::notSent);
    // The message shows the path in Windows form, so "/tmp/x/notes" is expected as "\tmp\x\notes".
    // The replacement works on a temporary copy because replace changes the string in place.
    QCOMPARE(error->description(),
             reason.arg(QString(copy).replace(QLatin1Char('/'), QLatin1Char('\\'))));
    QVERIFY(recorder.reports().isEmpty());
    QCOMPARE(FixtureTree::snapshot(windows.path()), before);
    QCOMPARE(engine.keptFiles(), std::optional<ArchiveEngine::KeptFiles>());
}

// The same kind of target as in tarStream, but with rsync found on the host. The fractions tell
// the two ways apart, as the files that arrive would be the same.
void TestArchiveEngine::windowsHostWithRsync() {
    const ScopedEnv hasRsync("OV_STANDIN_RSYNC", "1");
    QTemporaryDir windows;
    const ArchiveTarget target = targetOf(BackendKind::windowsSSH, "pc", windows.path());
    ArchiveEngine engine(windowsTools());
    ProgressRecorder recorder;
    engine.archive(itemFor(m_tree), target, recorder.callback());
    QCOMPARE(FixtureTree::snapshot(windows.filePath(QFileInfo(m_tree).fileName())),
             FixtureTree::snapshot(m_tree));
    // rsync reports percentages; the tar stream would not.
    for (const ProgressRecorder::Report& report : recorder.reports())
        QVERIFY(report.fraction >= 0.0);
}

// The remote size is the sum of file bytes in whole KiB, rounded down: 5000 / 1024 gives 4 and
// 1000 / 1024 gives 0. No value means that the size could not be measured, which is different from
// 0.
void TestArchiveEngine::verifyWindows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<std::optional<qint64>>("remote");

    QTest::newRow("whole KiB") << "plain" << qint64(5000) << std::optional<qint64>(4);
    QTest::newRow("less than 1 KiB gives 0") << "tiny" << qint64(1000) << std::optional<qint64>(0);
    QTest::newRow("apostrophe") << "Bob's 文件" << qint64(3072) << std::optional<qint64>(3);
    QTest::newRow("typographic quote") << "it\u2019s" << qint64(2048) << std::optional<qint64>(2);
    QTest::newRow("double quote gives no result")
        << "say \"hi\"" << qint64(4096) << std::optional<qint64>();
    // An empty name makes the test use a folder name that it never creates at the destination. On
    // a Windows target this gives no result, while a mounted volume counts a missing copy as 0.
    QTest::newRow("missing copy gives no result") << "" << qint64(0) << std::optional<qint64>();
}

void TestArchiveEngine::verifyWindows() {
    QFETCH(QString, name);
    QFETCH(qint64, bytes);
    QFETCH(std::optional<qint64>, remote);

    QTemporaryDir local;
    QTemporaryDir windows;
    const QString folderName = name.isEmpty() ? QStringLiteral("never copied") : name;
    const QString source = local.filePath(folderName);
    // 8192 bytes differ from the remote size in every row, so exchanged local and remote values
    // would be noticed.
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/data"), 8192));
    if (!name.isEmpty())
        QVERIFY(
            FixtureTree::writeRandomFile(windows.filePath(name) + QStringLiteral("/sub/f"), bytes));

    ArchiveEngine engine(windowsTools());
    const std::optional<Sizes> sizes =
        engine.verify(itemFor(source), targetOf(BackendKind::windowsSSH, "pc", windows.path()));
    // Comes before the values are read: once both sides agree, a present sizes means that remote
    // can be dereferenced too.
    QCOMPARE(sizes.has_value(), remote.has_value());
    if (sizes) {
        QCOMPARE(sizes->local, ScanEngine::duSize(source) / 1024);
        QCOMPARE(sizes->remote, *remote);
    }
}

// The answer has three states: there, not there, and no value when the host cannot be asked.
// tarStreamRefusesAFolderThere shows that the last one also stops a stream.
void TestArchiveEngine::destinationExists_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("present"); // "dir", "dangling link" or "none"
    QTest::addColumn<std::optional<bool>>("expected");

    for (BackendKind kind : {BackendKind::mountedVolume, BackendKind::windowsSSH}) {
        const QByteArray prefix = BackendKinds::toString(kind).toUtf8();
        QTest::addRow("%s, folder there", prefix.constData()) << int(kind) << "旧项目 old"
                                                              << "dir" << std::optional<bool>(true);
        // A link whose target is missing still occupies the name, so it has to count as there; a
        // check that follows links would call it absent.
        QTest::addRow("%s, dangling link", prefix.constData())
            << int(kind) << "link"
            << "dangling link" << std::optional<bool>(true);
        QTest::addRow("%s, absent", prefix.constData()) << int(kind) << "new one"
                                                        << "none" << std::optional<bool>(false);
        QTest::addRow("%s, apostrophe", prefix.constData()) << int(kind) << "Bob's"
                                                            << "dir" << std::optional<bool>(true);
    }
    // cmd would end the path at a quote and expand "%...%" inside it.
    QTest::newRow("windowsSSH, double quote") << int(BackendKind::windowsSSH) << "say \"hi\""
                                              << "dir" << std::optional<bool>();
    // Nothing is at the destination, yet the expected answer is not false: a false here would let
    // a transfer start on a guess.
    QTest::newRow("windowsSSH, percent sign") << int(BackendKind::windowsSSH) << "%TEMP%"
                                              << "none" << std::optional<bool>();
}

void TestArchiveEngine::destinationExists() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, present);
    QFETCH(std::optional<bool>, expected);

    QTemporaryDir destination;
    const QString copy = destination.filePath(name);
    if (present == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(copy));
    else if (present == QLatin1String("dangling link"))
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), copy));
    // The source folder is not created, since the question concerns just its name at the
    // destination.
    ScanItem item = itemFor(m_work.filePath(name));
    // The trailing "/" must not change the answer; a name taken from after the last "/" would be
    // empty and point at the destination folder itself.
    item.path += QLatin1Char('/');
    ArchiveEngine engine(windowsTools());
    QCOMPARE(engine.destinationExists(item, targetOf(BackendKind(kind), "pc", destination.path())),
             expected);
}

ORVANE_TEST_MAIN(TestArchiveEngine)
#include "tst_archiveengine.moc"
