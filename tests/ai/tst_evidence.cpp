/*
 * Checks the text block that Evidence builds for a prompt: its line order, the shortening of
 * paths, the lines for missing data and the percentage. Each test takes the same filled sample,
 * changes at most a few fields and compares the resulting block or part of it.
 */
#include "TestMain.h"

#include "ai/Evidence.h"

#include <QDir>

class TestEvidence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullBlock();
    void absentReadmeAndGit_data();
    void absentReadmeAndGit();
    void cacheShareIsTruncated_data();
    void cacheShareIsTruncated();
};

namespace {

Evidence sample() {
    const QString home = QDir::homePath();
    Evidence evidence;
    // Paths start from the real home directory so that the expected "~" holds on any machine. In
    // the block the middle folder "app" becomes "…", giving ~/Projects/…/build/cache.
    evidence.path = home + QStringLiteral("/Projects/app/build/cache");
    evidence.sizeText = QStringLiteral("1.5 GB");
    evidence.fileCount = 12;
    evidence.lastModifiedText = QStringLiteral("3 个月前");
    evidence.treeSnippet = QStringLiteral("src/ 另有 1 个文件（.md×1）");
    // Holds two home paths, the current user's and one under /Users/someone; both must come out as
    // "~", so no account name reaches the block.
    evidence.readmeSnippet =
        QStringLiteral("Build with ") + home + QStringLiteral("/bin/tool and /Users/someone/lib");
    evidence.gitLastCommit =
        QStringLiteral("2024-01-02 03:04:05 +0000 | moved out of ") + home + QStringLiteral("/old");
    evidence.typeBreakdown = QStringLiteral(".o 1.2 GB, .a 300 MB");
    evidence.cacheRatio = 0.8;
    return evidence;
}

} // namespace

void TestEvidence::fullBlock() {
    QCOMPARE(sample().promptBlock(),
             QStringLiteral("【路径】~/Projects/…/build/cache\n"
                            "【体积】1.5 GB  【文件数】12\n"
                            "【最后修改】3 个月前\n"
                            "【顶层结构】src/ 另有 1 个文件（.md×1）\n"
                            "【类型分布】.o 1.2 GB, .a 300 MB\n"
                            "【缓存占比】80%\n"
                            "【README 摘要】Build with ~/bin/tool and ~/lib\n"
                            "【git 最后提交】2024-01-02 03:04:05 +0000 | moved out of ~/old"));
}

void TestEvidence::absentReadmeAndGit_data() {
    QTest::addColumn<std::optional<QString>>("readme");
    QTest::newRow("no README") << std::optional<QString>();
    // An empty README is treated like a missing one: its line is left out.
    QTest::newRow("empty README") << std::optional<QString>(QString());
}

void TestEvidence::absentReadmeAndGit() {
    QFETCH(std::optional<QString>, readme);
    Evidence evidence = sample();
    evidence.readmeSnippet = readme;
    evidence.gitLastCommit.reset();
    const QString block = evidence.promptBlock();
    QVERIFY(!block.contains(QStringLiteral("README")));
    // Matching the end of the block shows that the git line follows the cache share directly, with
    // no gap for the README and no final newline.
    QVERIFY(block.endsWith(QStringLiteral("【缓存占比】80%\n【git】不是 git 仓库")));
}

void TestEvidence::cacheShareIsTruncated_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << 0.0 << "【缓存占比】0%";
    // 0.999 is 99.9 percent and is cut to 99; rounding would claim 100% although part of the
    // folder is not cache.
    QTest::newRow("just below all") << 0.999 << "【缓存占比】99%";
    QTest::newRow("all") << 1.0 << "【缓存占比】100%";
}

void TestEvidence::cacheShareIsTruncated() {
    QFETCH(double, ratio);
    QFETCH(QString, line);
    Evidence evidence = sample();
    evidence.cacheRatio = ratio;
    // The newlines on both sides require the share to fill a line of its own.
    QVERIFY2(evidence.promptBlock().contains(QLatin1Char('\n') + line + QLatin1Char('\n')),
             qPrintable(evidence.promptBlock()));
}

ORVANE_TEST_MAIN(TestEvidence)
#include "tst_evidence.moc"
