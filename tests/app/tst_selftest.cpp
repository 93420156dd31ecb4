#include "TestMain.h"

#include "AgentStandIn.h"
#include "ArchiveFixtures.h"
#include "ChatCompletionsServer.h"
#include "ChildRun.h"
#include "FixtureTree.h"
#include "GitRepository.h"
#include "LoopbackSshd.h"
#include "NativeFiles.h"
#include "ProcessTable.h"
#include "TmpfsMount.h"
#include "TrashClient.h"
#include "TrashWithEntries.h"
#include "WriteProtectedFolder.h"
#include "app/AppState.h"
#include "ai/AIConfig.h"
#include "app/SelfTest.h"
#include "platform/ByteFormat.h"
#include "scan/ScanEngine.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

using Run = ChildRun;

// The real executable, with the test's temp home; nothing but the report may
// reach standard output, and nothing at all standard error.
Run runOrvane(const QStringList& arguments, const QMap<QString, QString>& extraEnvironment = {}) {
    return ChildRun::of(QStringLiteral(ORVANE_BINARY), arguments, extraEnvironment);
}

// The real executable with arguments given as bytes. A child gets only text
// from QProcess, so every byte goes as an octal escape that the shell's printf
// turns back into that byte.
Run runOrvaneWithBytes(const QList<QByteArray>& arguments, const QString& workingDirectory = {}) {
    const QString script = QStringLiteral(
        "program=$1; shift\n"
        "for escaped do\n"
        "  argument=$(printf '%bx' \"$escaped\"); set -- \"$@\" \"${argument%x}\"; shift\n"
        "done\n"
        "exec \"$program\" \"$@\"\n");
    QStringList shellArguments{QStringLiteral("-c"), script, QStringLiteral("sh"),
                               QStringLiteral(ORVANE_BINARY)};
    for (const QByteArray& argument : arguments) {
        QString escaped;
        for (const char byte : argument)
            escaped += QStringLiteral("\\0%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        shellArguments << escaped;
    }
    return ChildRun::of(QStringLiteral("/bin/sh"), shellArguments, {}, workingDirectory);
}

QString trashFile(const QString& name) {
    return TempHome::instance()->file(QStringLiteral(".local/share/Trash/files/") + name);
}

void writeTargets(const QList<ArchiveTarget>& targets) {
    QVERIFY(AppState::writeTargetsFile(targets));
}

// AI settings that send every question to `server`, answered with a verdict.
void askTheStandIn(ChatCompletionsServer& server) {
    QVERIFY(server.isListening());
    server.setMode(ChatCompletionsServer::Mode::verdict);
    AIConfig config = AIConfig::defaults();
    config.enabled = true;
    config.backend = AIBackend::http;
    config.baseURL = server.baseURL();
    config.model = QStringLiteral("stand-in");
    config.save();
}

} // namespace

class TestSelfTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(AppState::targetsFile()); }

    void choosesTheSwitch_data();
    void choosesTheSwitch();
    void marksAPathThatIsNotText_data();
    void marksAPathThatIsNotText();
    void cleanTestMovesAFileToTheTrash();
    void cleanTestExpandsTildeForAFolder();
    void cleanTestOnAMissingPath();
    void cleanTestWithATrashThatCannotTakeIt_data();
    void cleanTestWithATrashThatCannotTakeIt();
    void cleanTestOnTheTrashItself();
    void cleanTestExpandsOnlyTildeAndTildeSlash_data();
    void cleanTestExpandsOnlyTildeAndTildeSlash();
    void pathTestsRefuseANameThatIsNotText_data();
    void pathTestsRefuseANameThatIsNotText();
    void cleanTestKeepsAByteOrderMarkOfTheName();
    void archiveTestWithoutTargets_data();
    void archiveTestWithoutTargets();
    void archiveTestToAMountedDisk();
    void archiveTestToTheLoopbackSshd();
    void archiveTestToAnUnreachableTarget();
    void archiveTestKeepsWhatItReplaces_data();
    void archiveTestKeepsWhatItReplaces();
    void diagReportsTheLastRunAndReports();
    void analyzeAgainstTheStandInServer();
    void analyzeWithAIOff();
    void agentTestAgainstTheStandIn();
    void agentTestWithoutTheAgent();
    void analyzeStartsNothingTheFolderNames();
    void analyzeSendsNoReadmeFromOutside();
    void agentServerEndsWithTheSelfTest_data();
    void agentServerEndsWithTheSelfTest();
};

void TestSelfTest::choosesTheSwitch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("kind"); // -1: none
    QTest::addColumn<QString>("path");
    const int acp = int(SelfTest::Kind::acp), analyze = int(SelfTest::Kind::analyze),
              diag = int(SelfTest::Kind::diag), archive = int(SelfTest::Kind::archiveTest),
              clean = int(SelfTest::Kind::cleanTest);
    QTest::newRow("no switch") << QStringList{"orvane"} << -1 << "";
    QTest::newRow("acptest wins everywhere")
        << QStringList{"orvane", "--clean-test", "/x", "--diag", "--acptest"} << acp << "";
    QTest::newRow("analyze takes the next argument, whatever it is")
        << QStringList{"orvane", "--analyze", "--diag"} << analyze << "--diag";
    QTest::newRow("analyze last falls through to diag")
        << QStringList{"orvane", "--diag", "--analyze"} << diag << "";
    QTest::newRow("archive-test last falls through to clean-test")
        << QStringList{"orvane", "--clean-test", "~/a b", "--archive-test"} << clean << "~/a b";
    QTest::newRow("archive-test with a path")
        << QStringList{"orvane", "--archive-test", "/data", "--clean-test", "/x"} << archive
        << "/data";
    QTest::newRow("clean-test last is no test")
        << QStringList{"orvane", "--clean-test"} << -1 << "";
    QTest::newRow("whole arguments only") << QStringList{"orvane", "--diag=1", "-diag"} << -1 << "";
    QTest::newRow("first occurrence counts")
        << QStringList{"orvane", "--analyze", "/a", "--analyze", "/b"} << analyze << "/a";
}

void TestSelfTest::choosesTheSwitch() {
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(QString, path);
    const auto request = SelfTest::requested(arguments);
    QCOMPARE(request.has_value(), kind >= 0);
    if (request) {
        QCOMPARE(int(request->kind), kind);
        QCOMPARE(request->path, path);
    }
}

void TestSelfTest::marksAPathThatIsNotText_data() {
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("exact");
    QTest::newRow("the path is not UTF-8")
        << QList<QByteArray>{"orvane", "--clean-test", "/x/cache\xff"} << "/x/cache\uFFFD" << false;
    QTest::newRow("the path holds U+FFFD written out")
        << QList<QByteArray>{"orvane", "--clean-test", "/x/cache\xef\xbf\xbd"} << "/x/cache\uFFFD"
        << true;
    QTest::newRow("another argument is not UTF-8")
        << QList<QByteArray>{"orvane", "--archive-test", "/data", "--clean-test", "/x\xff"}
        << "/data" << true;
    QTest::newRow("the first of two paths is not UTF-8")
        << QList<QByteArray>{"orvane", "--analyze", "/a\xff", "--analyze", "/b"} << "/a\uFFFD"
        << false;
}

void TestSelfTest::marksAPathThatIsNotText() {
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, path);
    QFETCH(bool, exact);
    const auto request = SelfTest::requested(arguments);
    QVERIFY(request.has_value());
    QCOMPARE(request->path, path);
    QCOMPARE(request->pathIsExact, exact);
}

void TestSelfTest::cleanTestMovesAFileToTheTrash() {
    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Library/Logs/旧 日志.log"), "log text");
    const QString size = ByteFormat::fileStyle(ScanEngine::duSize(file));
    const Run run = runOrvane({QStringLiteral("--clean-test"), file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (QStringList{"=== 清理链路自检 ===", "目标：" + file, "类型：文件",
                                     "✓ 成功（" + size + "）"}));
    QCOMPARE(run.standardError, QByteArray());
    QVERIFY(!QFile::exists(file));
    QVERIFY(QFile::exists(trashFile(QStringLiteral("旧 日志.log"))));
}

void TestSelfTest::cleanTestExpandsTildeForAFolder() {
    TempHome::instance()->writeFile(QStringLiteral("Library/Caches/app/c.bin"), "cache");
    const Run run =
        runOrvane({QStringLiteral("--clean-test"), QStringLiteral("~/Library/Caches/app"),
                   QStringLiteral("--archive-test")});
    const QString expanded = TempHome::instance()->file(QStringLiteral("Library/Caches/app"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.mid(0, 3),
             (QStringList{"=== 清理链路自检 ===", "目标：" + expanded, "类型：目录"}));
    QVERIFY(run.lines.value(3).startsWith(QStringLiteral("✓ 成功（")));
    QVERIFY(!QFile::exists(expanded));
    QVERIFY(QFile::exists(trashFile(QStringLiteral("app/c.bin"))));
}

void TestSelfTest::cleanTestOnAMissingPath() {
    const QString missing = TempHome::instance()->file(QStringLiteral("nothing here"));
    const Run run = runOrvane({QStringLiteral("--clean-test"), missing});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (QStringList{"=== 清理链路自检 ===", "目标：" + missing, "✗ 路径不存在"}));
}

void TestSelfTest::cleanTestWithATrashThatCannotTakeIt_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("read-only info") << "info";
    QTest::newRow("read-only files") << "files";
}

void TestSelfTest::cleanTestWithATrashThatCannotTakeIt() {
    QFETCH(QString, part);
    const QString trash = TempHome::instance()->file(QStringLiteral(".local/share/Trash/"));
    QDir().mkpath(trash + QStringLiteral("files"));
    QDir().mkpath(trash + QStringLiteral("info"));
    WriteProtectedFolder protection(trash + part);
    if (!protection.ready())
        QSKIP(qPrintable(protection.reason()));
    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Library/Caches/stuck.log"), "stays");
    // The run is bounded: a move that never ends shows as no report at all.
    const Run run = runOrvane({QStringLiteral("--clean-test"), file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (QStringList{"=== 清理链路自检 ===", "目标：" + file, "类型：文件",
                                     "✗ 失败：stuck.log：无法移到废纸篓"}));
    QCOMPARE(run.standardError, QByteArray());
    QVERIFY(QFile::exists(file));
}

void TestSelfTest::cleanTestOnTheTrashItself() {
    const TrashWithEntries trash{TrashWithEntries::Kind::home};
    QVERIFY2(trash.ready(), qPrintable(trash.reason()));
    const QMap<QString, QString> before = trash.snapshot();
    const Run run =
        runOrvane({QStringLiteral("--clean-test"), QStringLiteral("~/.local/share/Trash")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (QStringList{"=== 清理链路自检 ===", "目标：" + trash.trash(), "类型：目录",
                                     "✗ 失败：拒绝操作废纸篓"}));
    QCOMPARE(trash.snapshot(), before);
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    const std::optional<QString> problem = trash.restoreAll();
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

void TestSelfTest::cleanTestExpandsOnlyTildeAndTildeSlash_data() {
    QTest::addColumn<QString>("given");
    // The report after its title; "@" stands for the home folder, "%size" for the file's size.
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QString>("moved"); // in the home folder; empty: nothing
    QTest::newRow("tilde and a name is taken as written")
        << "~foo" << QStringList{"目标：~foo", "✗ 路径不存在"} << "";
    QTest::newRow("tilde, a name and more is taken as written")
        << "~foo/inside.txt" << QStringList{"目标：~foo/inside.txt", "✗ 路径不存在"} << "";
    QTest::newRow("tilde alone is the home folder, refused")
        << "~" << QStringList{"目标：@", "类型：目录", "✗ 失败：拒绝操作顶层目录"} << "";
    QTest::newRow("tilde slash is the home folder, refused")
        << "~/" << QStringList{"目标：@/", "类型：目录", "✗ 失败：拒绝操作顶层目录"} << "";
    QTest::newRow("tilde slash and a path is inside the home folder")
        << "~/inside.txt" << QStringList{"目标：@/inside.txt", "类型：文件", "✓ 成功（%size）"}
        << "inside.txt";
}

void TestSelfTest::cleanTestExpandsOnlyTildeAndTildeSlash() {
    QFETCH(QString, given);
    QFETCH(QStringList, report);
    QFETCH(QString, moved);
    // A home folder with a sibling whose name begins with the home folder's.
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/ov-tilde-XXXXXX"));
    QVERIFY(base.isValid());
    const QString home = base.path() + QStringLiteral("/al");
    const QString sibling = base.path() + QStringLiteral("/alfoo");
    for (const QString& folder : {home, sibling}) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/.local/share")));
        QFile out(folder + QStringLiteral("/inside.txt"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("keep");
    }
    const QMap<QString, QString> siblingBefore = FixtureTree::snapshot(sibling);
    const QString size =
        ByteFormat::fileStyle(ScanEngine::duSize(home + QStringLiteral("/inside.txt")));

    const Run run =
        runOrvane({QStringLiteral("--clean-test"), given},
                  {{QStringLiteral("HOME"), home},
                   {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")}});
    QCOMPARE(run.exitCode, 0);
    report.replaceInStrings(QStringLiteral("@"), home);
    report.replaceInStrings(QStringLiteral("%size"), size);
    QCOMPARE(run.lines, QStringList{"=== 清理链路自检 ==="} + report);
    QCOMPARE(FixtureTree::snapshot(sibling), siblingBefore);
    QCOMPARE(QFile::exists(home + QStringLiteral("/inside.txt")), moved.isEmpty());
    if (!moved.isEmpty())
        QVERIFY(QFile::exists(home + QStringLiteral("/.local/share/Trash/files/") + moved));
}

void TestSelfTest::pathTestsRefuseANameThatIsNotText_data() {
    QTest::addColumn<QByteArray>("name"); // the last component of the path passed
    QTest::addColumn<bool>("lookAlike");  // the entry its text names is there
    QTest::addColumn<QString>("testSwitch");
    QTest::addColumn<QStringList>("report"); // "%" stands for the path as text
    QTest::addColumn<bool>("moved");         // the look-alike went to the Trash
    const QStringList clean{"=== 清理链路自检 ===", "目标：%"};
    const QString refusal = QStringLiteral("✗ 路径不是有效的 UTF-8，无法准确处理");
    QTest::newRow("clean test, alone") << QByteArray("cache\xff") << false << "--clean-test"
                                       << clean + QStringList{refusal} << false;
    QTest::newRow("clean test, beside the entry its text names")
        << QByteArray("cache\xff") << true << "--clean-test" << clean + QStringList{refusal}
        << false;
    QTest::newRow("archive test, beside the entry its text names")
        << QByteArray("cache\xff") << true << "--archive-test"
        << QStringList{"=== 归档链路自检 ===", "源：%", refusal} << false;
    QTest::newRow("AI test, beside the entry its text names")
        << QByteArray("cache\xff") << true << "--analyze"
        << QStringList{"=== 对一个目录跑真实 AI 判断 ===", "目标：%", refusal} << false;
    // U+FFFD written out is a name like any other.
    QTest::newRow("clean test on the look-alike itself")
        << QByteArray("cache\xef\xbf\xbd") << true << "--clean-test"
        << clean + QStringList{"类型：目录", "✓ 成功（%size）"} << true;
}

void TestSelfTest::pathTestsRefuseANameThatIsNotText() {
    QFETCH(QByteArray, name);
    QFETCH(bool, lookAlike);
    QFETCH(QString, testSwitch);
    QFETCH(QStringList, report);
    QFETCH(bool, moved);
    QTemporaryDir base(TempHome::instance()->file(QStringLiteral("names-XXXXXX")));
    QVERIFY(base.isValid());
    const QByteArray dir = QFile::encodeName(base.path());
    QVERIFY(NativeFiles::makeDir(dir + "/cache\xff"));
    QVERIFY(NativeFiles::writeFile(dir + "/cache\xff/inside", 5));
    const QString text = base.path() + QStringLiteral("/cache\uFFFD");
    if (lookAlike) {
        QVERIFY(NativeFiles::makeDir(QFile::encodeName(text)));
        QVERIFY(NativeFiles::writeFile(QFile::encodeName(text + QStringLiteral("/inside")), 7));
    }
    const QString size = ByteFormat::fileStyle(ScanEngine::duSize(text));

    const Run run = runOrvaneWithBytes({testSwitch.toUtf8(), dir + '/' + name});
    QCOMPARE(run.exitCode, 0);
    report.replaceInStrings(QStringLiteral("%size"), size);
    report.replaceInStrings(QStringLiteral("%"), text);
    QCOMPARE(run.lines, report);
    QCOMPARE(run.standardError, QByteArray());
    // The entry named by the bytes never moves; the look-alike only when named itself.
    QVERIFY(NativeFiles::exists(dir + "/cache\xff/inside"));
    QCOMPARE(QFileInfo::exists(text + QStringLiteral("/inside")), lookAlike && !moved);
    QCOMPARE(QFileInfo::exists(trashFile(QStringLiteral("cache\uFFFD/inside"))), moved);
}

void TestSelfTest::cleanTestKeepsAByteOrderMarkOfTheName() {
    QTemporaryDir base(TempHome::instance()->file(QStringLiteral("names-XXXXXX")));
    QVERIFY(base.isValid());
    const QByteArray dir = QFile::encodeName(base.path());
    QVERIFY(NativeFiles::writeFile(dir + "/\xef\xbb\xbf"
                                         "cache",
                                   5));
    // What the name becomes when its mark is dropped.
    QVERIFY(NativeFiles::writeFile(dir + "/cache", 7));
    const QString name = QStringLiteral("\uFEFFcache");
    const QString size = ByteFormat::fileStyle(ScanEngine::duSize(base.path() + '/' + name));
    // Relative, so the mark opens the argument.
    const Run run = runOrvaneWithBytes({"--clean-test", "\xef\xbb\xbf"
                                                        "cache"},
                                       base.path());
    QCOMPARE(run.lines, (QStringList{"=== 清理链路自检 ===", "目标：" + name, "类型：文件",
                                     "✓ 成功（" + size + "）"}));
    QVERIFY(!NativeFiles::exists(dir + "/\xef\xbb\xbf"
                                       "cache"));
    QVERIFY(NativeFiles::exists(dir + "/cache"));
    QVERIFY(QFileInfo::exists(trashFile(name)));
}

void TestSelfTest::archiveTestWithoutTargets_data() {
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::newRow("no targets file") << QByteArray();
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("{oops");
}

void TestSelfTest::archiveTestWithoutTargets() {
    QFETCH(QByteArray, file);
    if (!file.isEmpty()) {
        QFile out(AppState::targetsFile());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    const Run run = runOrvane({QStringLiteral("--archive-test"), QStringLiteral("/data")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (QStringList{"=== 归档链路自检 ===", "源：/data",
                                     "✗ 没有可用的归档目标（设置页先配一个）"}));
}

void TestSelfTest::archiveTestToAMountedDisk() {
    TmpfsMount disk;
    if (!disk.mount())
        QSKIP(qPrintable(disk.reason()));
    const QString source = TempHome::instance()->makeDir(QStringLiteral("Projects/旧 项目"));
    TempHome::instance()->writeFile(QStringLiteral("Projects/旧 项目/a.txt"),
                                    QByteArray(200 * 1024, 'a'));
    ArchiveTarget target;
    target.name = QStringLiteral("移动硬盘");
    target.kind = BackendKind::mountedVolume;
    target.remotePath = disk.path();
    writeTargets({target});
    const Run run = runOrvane({QStringLiteral("--archive-test"), source});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(
        run.lines.mid(0, 4),
        (QStringList{"=== 归档链路自检 ===", "源：" + source, "目标：移动硬盘 · " + disk.path(),
                     "体积：" + ByteFormat::fileStyle(ScanEngine::duSize(source))}));
    QVERIFY2(run.lines.last().startsWith(QStringLiteral("✓ 完成，进度回调 ")),
             qPrintable(run.lines.join('\n')));
    const QRegularExpression progressLine(QStringLiteral("^  \\[ *\\d+\\.\\ds\\] +-?\\d+%  "));
    for (const QString& line : run.lines.mid(4, run.lines.size() - 5))
        QVERIFY2(progressLine.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(QFile(disk.path() + QStringLiteral("/旧 项目/a.txt")).size(), 200 * 1024);
    QCOMPARE(run.standardError, QByteArray());
}

void TestSelfTest::archiveTestToTheLoopbackSshd() {
    LoopbackSshd sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorText()));
    const QString source = TempHome::instance()->makeDir(QStringLiteral("Code/归档 测试"));
    TempHome::instance()->writeFile(QStringLiteral("Code/归档 测试/b.bin"),
                                    QByteArray(300 * 1024, 'b'));
    ArchiveTarget target;
    target.name = QStringLiteral("书房的 Mac");
    target.kind = BackendKind::macSSH;
    target.sshHost = LoopbackSshd::hostAlias();
    target.remotePath = QStringLiteral("~/Archive");
    writeTargets({target});
    const Run run = runOrvane({QStringLiteral("--archive-test"), source},
                              {{QStringLiteral("OV_SSH_CONFIG"), sshd.configFile()}});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.value(2), "目标：书房的 Mac · " + target.endpointText());
    QVERIFY2(run.lines.last().startsWith(QStringLiteral("✓ 完成，进度回调 ")),
             qPrintable(run.lines.join('\n')));
    QCOMPARE(QFile(sshd.remoteHome() + QStringLiteral("/Archive/归档 测试/b.bin")).size(),
             300 * 1024);
}

void TestSelfTest::archiveTestToAnUnreachableTarget() {
    ArchiveTarget target;
    target.name = QStringLiteral("不在家的盘");
    target.kind = BackendKind::mountedVolume;
    target.remotePath = TempHome::instance()->file(QStringLiteral("no such volume"));
    writeTargets({target});
    const Run run = runOrvane({QStringLiteral("--archive-test"), QStringLiteral("/data")});
    QCOMPARE(run.lines, (QStringList{"=== 归档链路自检 ===", "源：/data",
                                     "目标：不在家的盘 · " + target.remotePath, "✗ 连不上目标"}));
}

void TestSelfTest::archiveTestKeepsWhatItReplaces_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("mounted disk") << int(BackendKind::mountedVolume);
    QTest::newRow("over ssh") << int(BackendKind::macSSH);
}

void TestSelfTest::archiveTestKeepsWhatItReplaces() {
    QFETCH(int, kind);
    TmpfsMount disk;
    LoopbackSshd sshd;
    ArchiveTarget target;
    target.name = QStringLiteral("同一个目标");
    target.kind = BackendKind(kind);
    QString folder; // the target's folder, as a path here
    QString shownFolder;
    QMap<QString, QString> environment;
    if (target.kind == BackendKind::mountedVolume) {
        if (!disk.mount())
            QSKIP(qPrintable(disk.reason()));
        target.remotePath = folder = shownFolder = disk.path();
    } else {
        if (!sshd.start())
            QSKIP(qPrintable(sshd.errorText()));
        target.sshHost = LoopbackSshd::hostAlias();
        target.remotePath = shownFolder = QStringLiteral("~/Archive");
        folder = sshd.remoteHome() + QStringLiteral("/Archive");
        environment.insert(QStringLiteral("OV_SSH_CONFIG"), sshd.configFile());
    }
    writeTargets({target});
    const QString name = QStringLiteral("Archive2022");
    const QString first =
        ArchiveFixtures::sameNamedFolder(TempHome::instance()->makeDir("Documents"), name, 1);
    const QMap<QString, QString> firstTree = FixtureTree::snapshot(first);
    const QString second =
        ArchiveFixtures::sameNamedFolder(TempHome::instance()->makeDir("Later"), name, 2);

    const Run once = runOrvane({QStringLiteral("--archive-test"), first}, environment);
    QVERIFY2(once.lines.last().startsWith(QStringLiteral("✓ 完成")),
             qPrintable(once.lines.join('\n')));
    const Run again = runOrvane({QStringLiteral("--archive-test"), second}, environment);
    QCOMPARE(again.exitCode, 0);
    const QStringList kept = ArchiveFixtures::keptFolders(folder, name);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(again.lines.value(again.lines.size() - 2).startsWith(QStringLiteral("✓ 完成")),
             qPrintable(again.lines.join('\n')));
    QCOMPARE(again.lines.last(), "目标上被替换的原有文件已保留在：" + shownFolder + '/' + kept[0]);
    const QStringList lost = ArchiveFixtures::lostFiles(firstTree, folder + '/' + name,
                                                        folder + '/' + kept[0] + '/' + name);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join('\n')));
    QCOMPARE(FixtureTree::snapshot(folder + '/' + name).value(QStringLiteral("only 2")),
             FixtureTree::snapshot(second).value(QStringLiteral("only 2")));
    QCOMPARE(again.standardError, QByteArray());
}

void TestSelfTest::diagReportsTheLastRunAndReports() {
    const QString flag = CrashReporter::supportDir() + QStringLiteral("/session.flag");
    QFile::remove(flag);
    Run run = runOrvane({QStringLiteral("--diag")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.value(0), QStringLiteral("崩溃报告候选：0 份"));
    QCOMPARE(run.lines.value(1), QString());
    QVERIFY(run.lines.contains(QStringLiteral("上次异常退出：否")));
    QCOMPARE(run.standardError, QByteArray());

    // A flag left behind by a run that is gone, and a fresh report.
    QProcess dead;
    dead.start(QStringLiteral("/bin/true"));
    QVERIFY(dead.waitForFinished());
    {
        QFile out(flag);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::number(dead.processId() > 0 ? dead.processId() : 999999));
    }
    TempHome::instance()->writeFile(
        QStringLiteral("Library/Logs/DiagnosticReports/Orvane-2026-12-20-100000.ips"),
        "{\"app_name\":\"Orvane\",\"timestamp\":\"2026-12-20T10:00:00Z\",\"app_version\":\"0.1\"}"
        "\n{}");
    run = runOrvane({QStringLiteral("--diag")});
    QCOMPARE(run.lines.value(0), QStringLiteral("崩溃报告候选：1 份"));
    QVERIFY(run.lines.contains(QStringLiteral("上次异常退出：是")));
    // The self test begins no session: the old flag stays as it was.
    QVERIFY(QFile::exists(flag));
    QVERIFY(!run.lines.join('\n').contains(TempHome::instance()->path()));
}

void TestSelfTest::analyzeAgainstTheStandInServer() {
    ChatCompletionsServer server;
    askTheStandIn(server);
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/旧 App"));
    TempHome::instance()->writeFile(QStringLiteral("Projects/旧 App/README.md"),
                                    "Built in " + TempHome::instance()->path().toUtf8() + "/x");

    const Run run = runOrvane({QStringLiteral("--analyze"), folder});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.value(0), QStringLiteral("=== 对一个目录跑真实 AI 判断 ==="));
    QCOMPARE(run.lines.value(1), "目标：" + folder);
    const QRegularExpression sizeLine(
        QStringLiteral("^体积：.+ · 最后修改：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"));
    QVERIFY2(sizeLine.match(run.lines.value(2)).hasMatch(), qPrintable(run.lines.value(2)));
    QCOMPARE(run.lines.value(3), QStringLiteral("证据："));
    const qsizetype decision = run.lines.indexOf(QStringLiteral("决策：keep"));
    QVERIFY2(decision > 4, qPrintable(run.lines.join('\n')));
    QCOMPARE(run.lines.value(decision - 1), QString());
    QVERIFY(run.lines.value(decision + 1).startsWith(QStringLiteral("标题：")));
    QVERIFY(run.lines.value(decision + 2).startsWith(QStringLiteral("理由：")));
    QCOMPARE(run.lines.value(decision + 3), QStringLiteral("置信度：0.9"));
    QCOMPARE(run.standardError, QByteArray());

    // What reached the model: the evidence with "~", never the home path.
    const QString prompt = server.lastPrompt();
    QVERIFY(prompt.contains(QStringLiteral("~/Projects/旧 App")));
    QVERIFY(!prompt.contains(TempHome::instance()->path()));
    QVERIFY(
        !run.lines.join('\n').contains(QStringLiteral("Built in ") + TempHome::instance()->path()));
}

void TestSelfTest::analyzeWithAIOff() {
    AIConfig config = AIConfig::defaults();
    config.enabled = false;
    config.save();
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/off"));
    const Run run = runOrvane({QStringLiteral("--analyze"), folder});
    QCOMPARE(run.exitCode, 0);
    // The settings hold no address, and that is what the call failed on.
    QCOMPARE(run.lines.last(), QStringLiteral("✗ AI 没有给出结论：接口地址不合法"));
}

void TestSelfTest::agentTestAgainstTheStandIn() {
    if (AgentStandIn::systemNode().isEmpty())
        QSKIP("no node on this machine");
    AgentStandIn::install();
    AgentStandIn::setControl({});
    const Run run = runOrvane({QStringLiteral("--acptest")});
    AgentStandIn::uninstall();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.value(0), QStringLiteral("=== WorkBuddy 基座自检 ==="));
    QCOMPARE(run.lines.value(1), QStringLiteral("[1] 静态探测"));
    QVERIFY2(run.lines.value(2).startsWith(QStringLiteral("    installed(version: \"")),
             qPrintable(run.lines.join('\n')));
    QCOMPARE(run.lines.value(3), QStringLiteral("    可用的字面判断：true"));
    QCOMPARE(run.lines.value(4), QStringLiteral("[2] 启动本地服务"));
    QVERIFY(run.lines.value(5).startsWith(QStringLiteral("    running(version: ")));
    QCOMPARE(run.lines.value(6), QStringLiteral("[3] 建立 ACP 会话"));
    QCOMPARE(run.lines.value(7), QStringLiteral("    ✓ 会话已建立"));
    QCOMPARE(run.lines.value(8), QStringLiteral("[4] 最小推理"));
    const QRegularExpression answer(
        QStringLiteral("^    ✓ \\d+\\.\\ds · 回复：.*用一句话介绍你自己"));
    QVERIFY2(answer.match(run.lines.value(9)).hasMatch(), qPrintable(run.lines.value(9)));
    QCOMPARE(run.lines.size(), 10);
    QCOMPARE(run.standardError, QByteArray());
    // The server was stopped again.
    for (const QJsonObject& start : AgentStandIn::records(QStringLiteral("start"))) {
        if (start.value("argv").toArray().contains(QStringLiteral("--serve")))
            QVERIFY(ProcessTable::reapedWithin(start.value("pid").toInteger(), 10s));
    }
}

void TestSelfTest::agentTestWithoutTheAgent() {
    AgentStandIn::uninstall();
    const Run run = runOrvane({QStringLiteral("--diag"), QStringLiteral("--acptest")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.value(2), QStringLiteral("    notInstalled"));
    QCOMPARE(run.lines.value(3), QStringLiteral("    可用的字面判断：false"));
    QVERIFY(!run.lines.value(5).startsWith(QStringLiteral("    running")));
    QCOMPARE(run.lines.value(6), QStringLiteral("✗ 服务没起来，退出"));
    QCOMPARE(run.lines.size(), 7);
}

void TestSelfTest::analyzeStartsNothingTheFolderNames() {
    ChatCompletionsServer server;
    askTheStandIn(server);
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/signed"));
    TempHome::instance()->writeFile(QStringLiteral("Projects/signed/a.txt"), "a");
    QVERIFY(GitRepository::initWithCommit(folder, QStringLiteral("first")));
    QVERIFY(GitRepository::commitSigned(folder, QStringLiteral("PGP SIGNATURE"),
                                        QStringLiteral("signed")));
    QTemporaryDir tools;
    const QString marker = tools.filePath(QStringLiteral("started"));
    const QString program =
        GitRepository::writeMarkerProgram(tools.filePath(QStringLiteral("gpg")), marker);
    QVERIFY(GitRepository::run(folder, {"config", "log.showSignature", "true"}));
    QVERIFY(GitRepository::run(folder, {"config", "gpg.program", program}));

    const Run run = runOrvane({QStringLiteral("--analyze"), folder});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!QFile::exists(marker), "the folder's git configuration started a program");
    QVERIFY2(server.lastPrompt().contains(
                 QStringLiteral("\n【git 最后提交】2024-01-02 03:04:05 +0000 | signed")),
             qPrintable(server.lastPrompt()));
    QCOMPARE(run.standardError, QByteArray());
}

void TestSelfTest::analyzeSendsNoReadmeFromOutside() {
    ChatCompletionsServer server;
    askTheStandIn(server);
    const QByteArray key("-----BEGIN OPENSSH PRIVATE KEY----- not a real key");
    const QString keyFile = TempHome::instance()->writeFile(QStringLiteral(".ssh/id_ed25519"), key);
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/linked"));
    QVERIFY(QFile::link(keyFile, folder + QStringLiteral("/README.md")));

    const Run run = runOrvane({QStringLiteral("--analyze"), folder});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(server.waitForRequests(1));
    QVERIFY2(!server.lastPrompt().contains(QStringLiteral("PRIVATE KEY")),
             qPrintable(server.lastPrompt()));
    QVERIFY(!run.lines.join('\n').contains(QStringLiteral("PRIVATE KEY")));
}

// A server that ignores the termination request, with a child of its own that does
// too, is gone once the self test has returned: whether the test stopped it or
// left it running.
void TestSelfTest::agentServerEndsWithTheSelfTest_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QString>("lastLine");
    const QStringList acptest{QStringLiteral("--acptest")};
    const QStringList analyze{QStringLiteral("--analyze"), QStringLiteral("Projects/agent")};
    QTest::newRow("acptest, stopped") << acptest << QJsonObject() << "    ✓ ";
    QTest::newRow("acptest, left running after a failed health check")
        << acptest << QJsonObject{{"health", "fail"}} << "✗ 服务没起来，退出";
    QTest::newRow("analyze with a verdict, stopped") << analyze << QJsonObject() << "置信度：";
    QTest::newRow("analyze without a verdict, left running")
        << analyze << QJsonObject{{"prompt", "error"}} << "✗ AI 没有给出结论：ACP 返回错误";
}

void TestSelfTest::agentServerEndsWithTheSelfTest() {
    QFETCH(QStringList, arguments);
    QFETCH(QJsonObject, control);
    QFETCH(QString, lastLine);
    if (AgentStandIn::systemNode().isEmpty())
        QSKIP("no node on this machine");
    AgentStandIn::install();
    AgentStandIn::clearRecords();
    control.insert("ignoreTerm", true);
    control.insert("helper", true);
    control.insert("outliveParent", true);
    AgentStandIn::setControl(control);
    AIConfig config = AIConfig::defaults();
    config.enabled = true;
    config.backend = AIBackend::acp;
    config.save();
    if (arguments.first() == QStringLiteral("--analyze"))
        arguments[1] = TempHome::instance()->makeDir(arguments[1]);

    const Run run = runOrvane(arguments);
    qint64 server = 0;
    for (const QJsonObject& start : AgentStandIn::records(QStringLiteral("start"))) {
        if (start.value("argv").toArray().contains(QStringLiteral("--serve")))
            server = start.value("pid").toInteger();
    }
    const bool ended = ProcessTable::groupEndsWithin(server, 10s);
    ProcessTable::killGroup(server);
    AgentStandIn::uninstall();
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.lines.last().startsWith(lastLine), qPrintable(run.lines.join('\n')));
    QVERIFY(server > 0);
    QVERIFY(ended);
}

ORVANE_TEST_MAIN(TestSelfTest)
#include "tst_selftest.moc"
