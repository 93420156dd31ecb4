/*
 * Runs PermanentRemoval::removeTree on real directories and checks which paths it refuses, what it
 * deletes and what it reports when something stays behind. initTestCase fills a temporary home and
 * puts a link to it in a separate work folder; the cases after it share that home without emptying
 * it, so they build under different names inside Projects. To show that something survived, a case
 * takes a FixtureTree snapshot before the call and compares it with one taken afterwards.
 */
#include "FixtureTree.h"
#include "TestMain.h"
#include "UndeletableEntry.h"

#include "scan/PermanentRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using Status = PermanentRemoval::Result::Status;

class TestPermanentRemoval : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refused_data();
    void refused();
    void removesTheWholeTree_data();
    void removesTheWholeTree();
    void linkGoesItsTargetStays();
    void linksInsideAreNotFollowed();
    void partialFailureIsReported();
    void missingPath();

private:
    QTemporaryDir m_work;
    QString m_home;
    QString m_homeLink;
};

void TestPermanentRemoval::initTestCase() {
    QVERIFY(m_work.isValid());
    m_home = TempHome::instance()->path();
    // Sentinel that refused() and linksInsideAreNotFollowed() look for to tell that home is still
    // intact.
    TempHome::instance()->writeFile(QStringLiteral("keep me"), "x");
    TempHome::instance()->writeFile(QStringLiteral("Code/项目/a"), "x");
    TempHome::instance()->writeFile(QStringLiteral("Downloads/b"), "x");
    m_homeLink = m_work.filePath(QStringLiteral("link to home"));
    QVERIFY(QFile::link(m_home, m_homeLink));
}

void TestPermanentRemoval::refused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    const QString top = QStringLiteral("拒绝删除顶层目录");
    const QString root = QStringLiteral("拒绝删除扫描根目录");
    QTest::newRow("root") << "/" << top;
    QTest::newRow("home") << m_home << top;
    QTest::newRow("home with a trailing slash") << m_home + "/" << top;
    // Paths are judged by where they lead: Code/.. is home again, so it gets the top-level message
    // and not the one for a scan root.
    QTest::newRow("home through ..") << m_home + "/Code/.." << top;
    QTest::newRow("above home") << QFileInfo(m_home).path() << top;
    QTest::newRow("a link to home") << m_homeLink << top;
    QTest::newRow("scan root") << m_home + "/Code" << root;
    QTest::newRow("scan root with a trailing slash") << m_home + "/Downloads/" << root;
    // Here the link is a parent of the path, not its last part, and must still be resolved to
    // reach home/Code.
    QTest::newRow("scan root through a link to home") << m_homeLink + "/Code" << root;
    QTest::newRow("relative") << "Code/项目"
                              << "不是绝对路径";
    QTest::newRow("empty") << ""
                           << "不是绝对路径";
}

void TestPermanentRemoval::refused() {
    QFETCH(QString, path);
    QFETCH(QString, error);
    const QMap<QString, QString> before = FixtureTree::snapshot(m_home);
    // Two empty snapshots would compare equal, so make sure this one really saw the home.
    QVERIFY(before.contains("keep me"));
    const PermanentRemoval::Result result = PermanentRemoval::removeTree(path);
    QCOMPARE(result.status, Status::refused);
    QCOMPARE(result.error, error);
    QCOMPARE(FixtureTree::snapshot(m_home), before);
    // The link lies in m_work, where the snapshot of home cannot show its loss.
    QVERIFY(QFileInfo(m_homeLink).isSymLink());
}

void TestPermanentRemoval::removesTheWholeTree_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("as it is") << "";
    QTest::newRow("trailing slash") << "/";
}

void TestPermanentRemoval::removesTheWholeTree() {
    QFETCH(QString, suffix);
    const QString parent = TempHome::instance()->makeDir(QStringLiteral("Projects"));
    const QString tree = FixtureTree::make(parent, QStringLiteral("旧项目 old 😀"));
    // Deleting a file needs write permission on its folder, not on the file, so a read-only file
    // must not stop the removal.
    QFile::setPermissions(tree + QStringLiteral("/zero length"), QFileDevice::ReadOwner);
    const PermanentRemoval::Result result = PermanentRemoval::removeTree(tree + suffix);
    QCOMPARE(result.status, Status::removed);
    QVERIFY(result.error.isEmpty());
    QVERIFY(!QFileInfo::exists(tree));
    QVERIFY(QFileInfo(parent).isDir());
}

void TestPermanentRemoval::linkGoesItsTargetStays() {
    const QString tree = FixtureTree::make(m_work.path(), QStringLiteral("the real tree"));
    const QMap<QString, QString> before = FixtureTree::snapshot(tree);
    const QString link = TempHome::instance()->file(QStringLiteral("Projects/a link"));
    // QFile::link does not create parent folders, and Projects may not exist yet when this case
    // runs alone.
    QDir().mkpath(QFileInfo(link).path());
    QVERIFY(QFile::link(tree, link));

    QCOMPARE(PermanentRemoval::removeTree(link).status, Status::removed);
    // exists() follows the link and would also be false if only the target had gone; isSymLink()
    // looks at the link itself.
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(FixtureTree::snapshot(tree), before);
}

void TestPermanentRemoval::linksInsideAreNotFollowed() {
    const QString outside = FixtureTree::make(m_work.path(), QStringLiteral("outside"));
    const QMap<QString, QString> before = FixtureTree::snapshot(outside);
    const QString tree = TempHome::instance()->makeDir(QStringLiteral("Projects/with links"));
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/to a folder")));
    QVERIFY(QFile::link(outside + QStringLiteral("/说明 readme.txt"), tree + QStringLiteral("/f")));
    // This link leads back to a folder that contains the tree, so following it would reach
    // everything else in home.
    QVERIFY(QFile::link(m_home, tree + QStringLiteral("/to home")));

    QCOMPARE(PermanentRemoval::removeTree(tree).status, Status::removed);
    QVERIFY(!QFileInfo::exists(tree));
    QCOMPARE(FixtureTree::snapshot(outside), before);
    QVERIFY(QFileInfo::exists(m_home + QStringLiteral("/keep me")));
}

void TestPermanentRemoval::partialFailureIsReported() {
    const QString tree = TempHome::instance()->makeDir(QStringLiteral("Projects/half"));
    TempHome::instance()->writeFile(QStringLiteral("Projects/half/loose"), "x");
    const UndeletableEntry stubborn(tree);
    if (!stubborn.ready())
        QSKIP(qPrintable(stubborn.reason()));

    const PermanentRemoval::Result result = PermanentRemoval::removeTree(tree);
    QCOMPARE(result.status, Status::failed);
    // Only the entry that resisted is counted: the folders above it stay as well, yet the figure
    // is 1. Its path is given from the tree's own name, with the cause in the same message.
    QVERIFY2(result.error.startsWith(QStringLiteral("有 1 项删不掉（half/locked/")) &&
                 result.error.contains(stubborn.cause()),
             qPrintable(result.error));
    QVERIFY(QFileInfo::exists(stubborn.file()));
    // One stubborn entry must not spare the rest of the tree.
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/loose")));
}

void TestPermanentRemoval::missingPath() {
    const PermanentRemoval::Result result =
        PermanentRemoval::removeTree(m_work.filePath(QStringLiteral("never there")));
    // An absolute path with nothing behind it counts as failed, not refused.
    QCOMPARE(result.status, Status::failed);
    QCOMPARE(result.error, QStringLiteral("路径不存在"));
}

ORVANE_TEST_MAIN(TestPermanentRemoval)
#include "tst_permanentremoval.moc"
