#include "TestMain.h"

#include "BoundedCall.h"
#include "FreezableDisk.h"
#include "GitRepository.h"
#include "ProcessTable.h"
#include "ai/EvidenceCollector.h"
#include "platform/Clock.h"
#include "platform/ToolPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

using namespace std::chrono_literals;

using FileList = QList<QPair<QString, QByteArray>>;
using LinkList = QList<QPair<QString, QString>>;

class TestEvidenceCollector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void topLevelTree_data();
    void topLevelTree();
    void folderThatCannotBeRead();
    void typeBreakdown_data();
    void typeBreakdown();
    void enumerationStopsAt6000Entries();
    void libraryFolderIsAllCache();
    void readme_data();
    void readme();
    void readmeOnlyFromARegularFileInside_data();
    void readmeOnlyFromARegularFileInside();
    void lastCommitOfEnclosingRepository();
    void noRepositoryOrNoGit();
    void gitRunsNothingTheFolderNames_data();
    void gitRunsNothingTheFolderNames();
    void gitThatNeverEnds_data();
    void gitThatNeverEnds();
    void gitHeldByAFrozenDisk();
    void collectAndRender();

private:
    QString build(const QStringList& layout);

    QTemporaryDir m_outside; // beyond the examined folder: a huge file and a folder
    std::unique_ptr<QTemporaryDir> m_folder;
};

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

ScanItem itemAt(const QString& path) {
    ScanItem item;
    item.path = path;
    return item;
}

QStringList numbered(const QString& pattern, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(pattern.arg(i, 2, 10, QLatin1Char('0')));
    return names;
}

void runGit(const QString& folder, const QStringList& arguments) {
    QVERIFY2(GitRepository::run(folder, arguments), qPrintable(arguments.join(' ')));
}

const QByteArray kKeyText("-----BEGIN OPENSSH PRIVATE KEY----- not a real key");

} // namespace

void TestEvidenceCollector::initTestCase() {
    QVERIFY(m_outside.isValid());
    QFile huge(m_outside.filePath(QStringLiteral("huge.iso")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64(5) * 1000 * 1000 * 1000)); // sparse
    writeBytes(m_outside.filePath(QStringLiteral("dir/inner.bin")), QByteArray(1000, 'x'));
}

void TestEvidenceCollector::init() {
    m_folder = std::make_unique<QTemporaryDir>(TempHome::instance()->file("evidence-XXXXXX"));
    QVERIFY(m_folder->isValid());
}

void TestEvidenceCollector::cleanup() {
    m_folder.reset();
    ToolPaths::setCurrent(ToolPaths());
    Clock::setSource({});
}

// Builds the examined folder: "name/" a folder, "name:size" a file of that many
// bytes, "name->@huge" or "name->@dir" a link to the outside file or folder.
QString TestEvidenceCollector::build(const QStringList& layout) {
    const QString root = m_folder->path();
    for (const QString& entry : layout) {
        const QString at = root + QLatin1Char('/');
        if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(at + entry);
        } else if (entry.contains(QStringLiteral("->@"))) {
            const QStringList parts = entry.split(QStringLiteral("->@"));
            const QString target = parts[1] == QLatin1String("huge")
                                       ? m_outside.filePath(QStringLiteral("huge.iso"))
                                       : m_outside.filePath(QStringLiteral("dir"));
            QDir().mkpath(QFileInfo(at + parts[0]).path());
            QFile::link(target, at + parts[0]);
        } else {
            const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
            writeBytes(at + entry.left(colon), QByteArray(entry.mid(colon + 1).toInt(), 'x'));
        }
    }
    return root;
}

void TestEvidenceCollector::topLevelTree_data() {
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");

    QTest::newRow("empty folder") << QStringList() << "（空目录）" << 0;
    QTest::newRow("hidden entries only")
        << QStringList{".env:5", ".cache/", ".git/HEAD:3"} << "（空目录）" << 0;
    QTest::newRow("extension case and none")
        << QStringList{"a.PNG:1", "b.png:1", "c:1"} << "另有 3 个文件（.png×2 无后缀×1）" << 3;

    QStringList thirtyAndTen =
        numbered("d%1/", 30) + numbered("f%1.txt:1", 6) + numbered("g%1:1", 4);
    QStringList shown = numbered("d%1/", 24);
    QTest::newRow("30 folders and 10 files")
        << thirtyAndTen << shown.join(' ') + " 另有 10 个文件（.txt×6 无后缀×4）" << 40;

    QTest::newRow("four most common types")
        << QStringList{"1.c:1", "2.c:1", "3.c:1", "4.b:1", "5.b:1",
                       "6.a:1", "7.a:1", "8.e:1", "9.d:1"}
        << "另有 9 个文件（.c×3 .a×2 .b×2 .d×1）" << 9;
    QTest::newRow("only the first 48 entries examined")
        << numbered("n%1.dat:1", 60) << "另有 48 个文件（.dat×48）" << 60;
    QTest::newRow("link to a folder is a file")
        << QStringList{"real/", "zlink->@dir"} << "real/ 另有 1 个文件（无后缀×1）" << 2;
    QTest::newRow("names with spaces, dots and Chinese")
        << QStringList{"照片 2024/", "报告.final.PDF:1", "x.app/"}
        << "x.app/ 照片 2024/ 另有 1 个文件（.pdf×1）" << 3;
}

void TestEvidenceCollector::topLevelTree() {
    QFETCH(QStringList, layout);
    QFETCH(QString, text);
    QFETCH(int, count);
    const EvidenceCollector::TopLevelTree tree = EvidenceCollector::topLevelTree(build(layout));
    QCOMPARE(tree.text, text);
    QCOMPARE(tree.entryCount, count);
}

void TestEvidenceCollector::folderThatCannotBeRead() {
    const QString missing = m_folder->path() + QStringLiteral("/gone");
    QCOMPARE(EvidenceCollector::topLevelTree(missing),
             (EvidenceCollector::TopLevelTree{QStringLiteral("（无法读取）"), 0}));
    QCOMPARE(EvidenceCollector::typeBreakdown(missing),
             (EvidenceCollector::TypeBreakdown{QStringLiteral("（无法统计）"), 0.0}));
    const Evidence evidence = EvidenceCollector::collect(itemAt(missing));
    QCOMPARE(evidence.fileCount, 0);
    QVERIFY(!evidence.readmeSnippet);
    QVERIFY(!evidence.gitLastCommit);
}

void TestEvidenceCollector::typeBreakdown_data() {
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("ratio");

    QTest::newRow("empty folder") << QStringList() << "（无数据）" << 0.0;
    QTest::newRow("hidden entries count")
        << QStringList{".env:12", ".git/objects/ab:100"} << "(无后缀) 112 bytes" << 0.0;
    QTest::newRow("five largest types")
        << QStringList{"a.a:6000", "b.b:5000", "c/c.c:4000", "d.d:3000", "e.e:2000", "f.f:1000"}
        << ".a 6 KB, .b 5 KB, .c 4 KB, .d 3 KB, .e 2 KB" << 0.0;
    QTest::newRow("extension case folded")
        << QStringList{"X.PNG:1000", "y.png:1000"} << ".png 2 KB" << 0.0;
    QTest::newRow("empty file still has a type")
        << QStringList{"empty.log:0"} << ".log 零 KB" << 0.0;
    QTest::newRow("cache share") << QStringList{"node_modules/x.js:3000", "src/a.js:1000"}
                                 << ".js 4 KB" << 0.75;
    QTest::newRow("deep cache folder")
        << QStringList{"a/b/DerivedData/c/d.o:1000", "e.o:1000"} << ".o 2 KB" << 0.5;
    QTest::newRow("cache names match exactly")
        << QStringList{"library/x.bin:1000", "Build/y.bin:1000"} << ".bin 2 KB" << 0.0;
    QTest::newRow("package contents skipped")
        << QStringList{"Foo.app/Contents/big.bin:5000", "Bar.FRAMEWORK/x.bin:5000", "a.txt:10"}
        << ".txt 10 bytes" << 0.0;
    QTest::newRow("link to a huge file adds nothing")
        << QStringList{"big.iso->@huge", "a.txt:10"} << ".txt 10 bytes" << 0.0;
    QTest::newRow("linked folder not followed")
        << QStringList{"lib->@dir", "a.txt:10"} << ".txt 10 bytes" << 0.0;
}

void TestEvidenceCollector::typeBreakdown() {
    QFETCH(QStringList, layout);
    QFETCH(QString, text);
    QFETCH(double, ratio);
    const EvidenceCollector::TypeBreakdown breakdown =
        EvidenceCollector::typeBreakdown(build(layout));
    QCOMPARE(breakdown.text, text);
    QCOMPARE(breakdown.cacheRatio, ratio);
}

void TestEvidenceCollector::enumerationStopsAt6000Entries() {
    // 100 folders of 60 files: 6100 entries, and folders count toward the limit.
    // Depth first, 98 whole folders (5978 entries), the 99th folder and 21 of its
    // files make 6000, so 5901 files of 1000 bytes are measured.
    const QString root = m_folder->path();
    const QByteArray content(1000, 'x');
    for (int d = 0; d < 100; ++d) {
        for (int f = 0; f < 60; ++f)
            writeBytes(QStringLiteral("%1/d%2/f%3.dat").arg(root).arg(d).arg(f), content);
    }
    QCOMPARE(EvidenceCollector::typeBreakdown(root).text, QStringLiteral(".dat 5.9 MB"));
    QCOMPARE(EvidenceCollector::topLevelTree(root).entryCount, 100);
}

void TestEvidenceCollector::libraryFolderIsAllCache() {
    const QString folder = TempHome::instance()->file("Library/Application Support/Tool");
    writeBytes(folder + QStringLiteral("/state.db"), QByteArray(100, 'x'));
    QCOMPARE(EvidenceCollector::typeBreakdown(folder).cacheRatio, 1.0);
    QDir(TempHome::instance()->file("Library")).removeRecursively();
}

void TestEvidenceCollector::readme_data() {
    QTest::addColumn<FileList>("files");
    QTest::addColumn<std::optional<QString>>("expected");
    using Text = std::optional<QString>;
    const QByteArray invalid("caf\xe9 \xff");

    QTest::newRow("none") << FileList{{"notes.md", "x"}} << Text();
    QTest::newRow("invalid README.md, valid readme.md")
        << FileList{{"README.md", invalid}, {"readme.md", "from readme.md"}}
        << Text("from readme.md");
    QTest::newRow("README.md before README")
        << FileList{{"README", "second"}, {"README.md", "first"}} << Text("first");
    QTest::newRow("plain README") << FileList{{"README", "plain"}} << Text("plain");
    QTest::newRow("Chinese name") << FileList{{"说明.md", "中文说明"}} << Text("中文说明");
    QTest::newRow("all invalid") << FileList{{"README.md", invalid}, {"README.txt", invalid}}
                                 << Text();
    QTest::newRow("folder named README.md")
        << FileList{{"README.md/inner", "x"}, {"README.txt", "text file"}} << Text("text file");
    QTest::newRow("one line, trimmed")
        << FileList{{"README.md", "\n\n  hello\nworld \n"}} << Text("hello world");
    QTest::newRow("empty") << FileList{{"README.md", ""}} << Text(QString());

    // 100 lines of ten two-code-point emoji: 1099 characters once on one line.
    const QString ten = QStringLiteral("👍🏽").repeated(10);
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines.append(ten);
    const QString cut =
        (ten + QLatin1Char(' ')).repeated(54) + QStringLiteral("👍🏽").repeated(6);
    QTest::newRow("long, cut to 600 characters")
        << FileList{{"README.md", lines.join('\n').toUtf8()}} << Text(cut);
    const QString kaThumb = QStringLiteral("क👍🏽");
    QTest::newRow("Devanagari and emoji, cut to 600 characters")
        << FileList{{"README.md", kaThumb.repeated(400).toUtf8()}} << Text(kaThumb.repeated(300));
}

void TestEvidenceCollector::readme() {
    QFETCH(FileList, files);
    QFETCH(std::optional<QString>, expected);
    for (const auto& [name, bytes] : files)
        writeBytes(m_folder->filePath(name), bytes);
    QCOMPARE(EvidenceCollector::readmeSnippet(m_folder->path()), expected);
}

void TestEvidenceCollector::readmeOnlyFromARegularFileInside_data() {
    QTest::addColumn<FileList>("files");
    QTest::addColumn<LinkList>("links"); // name, target ("~/" for the home folder)
    QTest::addColumn<QStringList>("fifos");
    QTest::addColumn<std::optional<QString>>("expected");
    using Text = std::optional<QString>;

    QTest::newRow("link to a key in the home folder")
        << FileList{{"readme.md", "own words"}} << LinkList{{"README.md", "~/.ssh/id_ed25519"}}
        << QStringList() << Text("own words");
    QTest::newRow("link to a file inside the folder")
        << FileList{{"notes.txt", "notes"}} << LinkList{{"README", "notes.txt"}} << QStringList()
        << Text();
    QTest::newRow("dangling link")
        << FileList{{"README.txt", "text"}} << LinkList{{"README.md", "gone.md"}} << QStringList()
        << Text("text");
    QTest::newRow("FIFO") << FileList{{"README", "plain"}} << LinkList() << QStringList{"README.md"}
                          << Text("plain");

    // Bytes that are not UTF-8 long after the excerpt: only the beginning is read.
    const QByteArray large = "Intro " + QByteArray(4 * 1000 * 1000, 'a') + "\xff\xfe";
    QTest::newRow("large README read only as far as the excerpt")
        << FileList{{"README.md", large}} << LinkList() << QStringList()
        << Text("Intro " + QString(EvidenceCollector::maxReadmeChars - 6, QLatin1Char('a')));
    const QByteArray wide = QStringLiteral("中").repeated(1000 * 1000).toUtf8() + "\xff";
    QTest::newRow("large README of three-byte characters")
        << FileList{{"README.md", wide}} << LinkList() << QStringList()
        << Text(QStringLiteral("中").repeated(EvidenceCollector::maxReadmeChars));
}

void TestEvidenceCollector::readmeOnlyFromARegularFileInside() {
    QFETCH(FileList, files);
    QFETCH(LinkList, links);
    QFETCH(QStringList, fifos);
    QFETCH(std::optional<QString>, expected);
    TempHome::instance()->writeFile(QStringLiteral(".ssh/id_ed25519"), kKeyText);
    for (const auto& [name, bytes] : files)
        writeBytes(m_folder->filePath(name), bytes);
    for (auto [name, target] : links) {
        if (target.startsWith(QLatin1String("~/")))
            target = TempHome::instance()->file(target.mid(2));
        QVERIFY(QFile::link(target, m_folder->filePath(name)));
    }
    for (const QString& name : fifos)
        QCOMPARE(::mkfifo(QFile::encodeName(m_folder->filePath(name)).constData(), 0600), 0);

    const QString folder = m_folder->path();
    const auto snippet =
        callWithin(30s, [folder] { return EvidenceCollector::readmeSnippet(folder); });
    QVERIFY2(snippet, "reading the README did not end");
    QCOMPARE(*snippet, expected);
    const QString prompt = EvidenceCollector::collect(itemAt(folder)).promptBlock();
    QVERIFY2(!prompt.contains(QString::fromLatin1(kKeyText)), qPrintable(prompt));
}

void TestEvidenceCollector::lastCommitOfEnclosingRepository() {
    const QString repo = m_folder->path();
    const QString home = QDir::homePath();
    writeBytes(repo + QStringLiteral("/sub/deeper/a.txt"), "a");
    runGit(repo, {"init", "-q"});
    runGit(repo, {"add", "."});
    runGit(repo, {"commit", "-q", "-m", "moved from " + home + "/Projects/old to /home/alice/new"});

    const QString expected = QStringLiteral("2024-01-02 03:04:05 +0000 | moved from ") + home +
                             QStringLiteral("/Projects/old to /home/alice/new");
    QCOMPARE(EvidenceCollector::gitLastCommit(repo), std::optional<QString>(expected));
    QCOMPARE(EvidenceCollector::gitLastCommit(repo + QStringLiteral("/sub/deeper")),
             std::optional<QString>(expected));

    const Evidence evidence = EvidenceCollector::collect(itemAt(repo + "/sub"));
    QVERIFY2(evidence.promptBlock().endsWith(
                 QStringLiteral("\n【git 最后提交】2024-01-02 03:04:05 +0000 | moved from "
                                "~/Projects/old to ~/new")),
             qPrintable(evidence.promptBlock()));
}

void TestEvidenceCollector::noRepositoryOrNoGit() {
    const QString folder = build({"a.txt:1"});
    QVERIFY(!EvidenceCollector::gitLastCommit(folder));
    QVERIFY(EvidenceCollector::collect(itemAt(folder))
                .promptBlock()
                .endsWith(QStringLiteral("\n【git】不是 git 仓库")));

    runGit(folder, {"init", "-q"});
    runGit(folder, {"add", "."});
    runGit(folder, {"commit", "-q", "-m", "first"});
    QVERIFY(EvidenceCollector::gitLastCommit(folder));
    ToolPaths paths;
    paths.git = folder + QStringLiteral("/no-such-git");
    ToolPaths::setCurrent(paths);
    QVERIFY(!EvidenceCollector::gitLastCommit(folder));
}

void TestEvidenceCollector::gitRunsNothingTheFolderNames_data() {
    QTest::addColumn<QString>("lastCommit"); // "plain", "missing" or a signature's armour
    // Settings planted in the repository's own configuration; <program> is a program
    // that notes each start, <repository> the repository's folder.
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> first(QStringLiteral("2024-01-02 03:04:05 +0000 | first"));
    const std::optional<QString> signedOne(QStringLiteral("2024-01-02 03:04:05 +0000 | signed"));

    QTest::newRow("signature checked by gpg.program")
        << "PGP SIGNATURE" << QStringList{"log.showSignature=true", "gpg.program=<program>"}
        << signedOne;
    QTest::newRow("signature checked by gpg.ssh.program")
        << "SSH SIGNATURE"
        << QStringList{"log.showSignature=true", "gpg.ssh.program=<program>",
                       "gpg.ssh.allowedSignersFile=/dev/null"}
        << signedOne;
    QTest::newRow("signature checked by gpg.x509.program")
        << "SIGNED MESSAGE" << QStringList{"log.showSignature=true", "gpg.x509.program=<program>"}
        << signedOne;
    QTest::newRow("pager") << "plain" << QStringList{"core.pager=<program>", "pager.log=<program>"}
                           << first;
    QTest::newRow("file-system monitor")
        << "plain" << QStringList{"core.fsmonitor=<program>"} << first;
    // A partial clone fetches a missing object from its promisor remote, through
    // whatever upload program the configuration names.
    QTest::newRow("fetch of a missing last commit")
        << "missing"
        << QStringList{"core.repositoryformatversion=1",     "extensions.partialClone=origin",
                       "remote.origin.url=<repository>",     "remote.origin.promisor=true",
                       "remote.origin.uploadpack=<program>", "protocol.file.allow=always"}
        << std::optional<QString>();
}

void TestEvidenceCollector::gitRunsNothingTheFolderNames() {
    QFETCH(QString, lastCommit);
    QFETCH(QStringList, settings);
    QFETCH(std::optional<QString>, expected);
    const QString repo = m_folder->path();
    writeBytes(repo + QStringLiteral("/a.txt"), "a");
    QVERIFY(GitRepository::initWithCommit(repo, QStringLiteral("first")));
    if (lastCommit == QLatin1String("missing"))
        writeBytes(repo + QStringLiteral("/.git/refs/heads/main"),
                   "1234567890abcdef1234567890abcdef12345678\n");
    else if (lastCommit != QLatin1String("plain"))
        QVERIFY(GitRepository::commitSigned(repo, lastCommit, QStringLiteral("signed")));

    QTemporaryDir tools;
    const QString marker = tools.filePath(QStringLiteral("started"));
    const QString program =
        GitRepository::writeMarkerProgram(tools.filePath(QStringLiteral("program")), marker);
    for (const QString& setting : settings) {
        const qsizetype equals = setting.indexOf(QLatin1Char('='));
        QString value = setting.mid(equals + 1);
        value.replace(QStringLiteral("<program>"), program);
        value.replace(QStringLiteral("<repository>"), repo);
        runGit(repo, {QStringLiteral("config"), setting.left(equals), value});
    }

    const std::optional<QString> commit = EvidenceCollector::gitLastCommit(repo);
    QVERIFY2(!QFile::exists(marker), "git started a program the folder's configuration names");
    QVERIFY2(commit == expected, qPrintable(commit.value_or(QStringLiteral("(none)"))));
}

void TestEvidenceCollector::gitThatNeverEnds_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("sleeps") << QByteArray("exec sleep 120\n");
    QTest::newRow("prints a commit, then ignores the request to end")
        << QByteArray("trap '' TERM\necho '2024-01-02 03:04:05 +0000 | first'\nsleep 120\n");
}

void TestEvidenceCollector::gitThatNeverEnds() {
    QFETCH(QByteArray, script);
    const QString standIn = m_folder->filePath(QStringLiteral("git"));
    writeBytes(standIn, "#!/bin/sh\n" + script);
    QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner));
    ToolPaths paths;
    paths.git = standIn;
    ToolPaths::setCurrent(paths);

    const QString folder = m_folder->path();
    const auto commit = callWithin(30s, [folder] {
        return EvidenceCollector::gitLastCommit(folder, std::chrono::seconds(1));
    });
    QVERIFY2(commit, "git was waited for past its time limit");
    QCOMPARE(*commit, std::optional<QString>());
}

void TestEvidenceCollector::gitHeldByAFrozenDisk() {
    // A git on a hung mount: its write into the frozen disk waits in the kernel,
    // where not even SIGKILL reaches it, until the disk thaws. The judgement goes
    // on at git's time limit all the same, and git is reaped once it can end.
    FreezableDisk disk;
    if (!disk.mount())
        QSKIP(qPrintable(disk.reason()));
    const QString pidFile = m_folder->filePath(QStringLiteral("git.pid"));
    const QString standIn = m_folder->filePath(QStringLiteral("git"));
    writeBytes(standIn, QStringLiteral("#!/bin/sh\necho $$ > '%1'\necho held > '%2/held'\n")
                            .arg(pidFile, disk.path())
                            .toUtf8());
    QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner));
    ToolPaths paths;
    paths.git = standIn;
    ToolPaths::setCurrent(paths);
    QVERIFY2(disk.freeze(), qPrintable(disk.reason()));

    const QString folder = m_folder->path();
    const auto commit = callWithin(20s, [folder] {
        return EvidenceCollector::gitLastCommit(folder, std::chrono::seconds(1));
    });
    const qint64 git = ProcessTable::pidIn(pidFile);
    const bool gitHeld = git > 0 && ProcessTable::runs(git);
    QVERIFY2(disk.thaw(), qPrintable(disk.reason()));
    QVERIFY2(commit, "git held by the disk was waited for past its time limit");
    QCOMPARE(*commit, std::optional<QString>());
    QVERIFY2(gitHeld, "git was not held by the frozen disk");
    QVERIFY2(ProcessTable::reapedWithin(git, 15s), "git was left unreaped");
}

void TestEvidenceCollector::collectAndRender() {
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0));
    Clock::setSource([now] { return now; });
    const QString folder = TempHome::instance()->file("Library/Caches/Tool");
    writeBytes(folder + QStringLiteral("/index.db"), QByteArray(100, 'x'));
    writeBytes(folder + QStringLiteral("/README.md"),
               "Cache of " + TempHome::instance()->path().toUtf8() + "/work");

    ScanItem item;
    item.path = folder;
    item.size = 3000;
    item.lastModified = now.addDays(-40);
    const Evidence evidence = EvidenceCollector::collect(item);
    QCOMPARE(evidence.path, folder);
    QCOMPARE(evidence.promptBlock(),
             QStringLiteral("【路径】~/Library/Caches/Tool\n"
                            "【体积】3 KB  【文件数】2\n"
                            "【最后修改】1 个月前\n"
                            "【顶层结构】另有 2 个文件（.db×1 .md×1）\n"
                            "【类型分布】.db 100 bytes, .md ") +
                 QString::number(9 + TempHome::instance()->path().size() + 5) +
                 QStringLiteral(" bytes\n"
                                "【缓存占比】100%\n"
                                "【README 摘要】Cache of ~/work\n"
                                "【git】不是 git 仓库"));
    QDir(TempHome::instance()->file("Library")).removeRecursively();
}

ORVANE_TEST_MAIN(TestEvidenceCollector)
#include "tst_evidencecollector.moc"
