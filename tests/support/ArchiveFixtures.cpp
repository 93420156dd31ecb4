/*
 * Builds the inputs of archive tests (items, targets, tool paths, a dead port, folder trees) and
 * checks what a transfer left behind. The checks work together: keptFolders() finds the folders a
 * transfer set aside, and lostFiles() compares an earlier snapshot with the landing folder and one
 * such kept copy.
 */
#include "ArchiveFixtures.h"

#include "FixtureTree.h"

#include "scan/ScanEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

namespace ArchiveFixtures {

ScanItem itemFor(const QString& path) {
    ScanItem item;
    item.path = path;
    // Without cleanPath a trailing slash would leave the name empty: "/a/b/" gives "b".
    item.name = QFileInfo(QDir::cleanPath(path)).fileName();
    item.size = ScanEngine::duSize(path);
    item.category = ScanCategory::coldArchive;
    return item;
}

ArchiveTarget targetOf(BackendKind kind, const QString& host, const QString& path) {
    ArchiveTarget target;
    target.name = QStringLiteral("测试目标");
    target.kind = kind;
    target.sshHost = host;
    target.remotePath = path;
    return target;
}

ToolPaths windowsTools() {
    ToolPaths tools = ToolPaths::current();
    tools.ssh = QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/windows-ssh-standin.sh");
    tools.sshExtraOptions.clear();
    return tools;
}

int closedLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    // Read before close(), after which the server reports port 0.
    const int port = server.serverPort();
    server.close();
    return port;
}

QString sameNamedFolder(const QString& parent, const QString& name, quint32 seed) {
    const QString root = parent + QLatin1Char('/') + name;
    // The seed sets the size too: seed 1 gives 90001 bytes here and 30001 below, seed 2 one more
    // of each.
    FixtureTree::writeRandomFile(root + QStringLiteral("/共有 shared.bin"), 90000 + seed, seed);
    FixtureTree::writeRandomFile(root + QStringLiteral("/子目录/深 deep.bin"), 30000 + seed, seed);
    FixtureTree::writeRandomFile(root + QStringLiteral("/only %1").arg(seed), 5000, seed);
    return root;
}

QStringList keptFolders(const QString& folder, const QString& name) {
    // Anchored at both ends because filter() also accepts partial matches. For "a.b" it takes
    // "a.b.replaced-12345678-123456", with or without a final "-2", but not
    // "xa.b.replaced-12345678-123456".
    const QRegularExpression kept(QLatin1Char('^') + QRegularExpression::escape(name) +
                                  QStringLiteral("\\.replaced-\\d{8}-\\d{6}(-\\d+)?$"));
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(kept);
}

QStringList lostFiles(const QMap<QString, QString>& earlier, const QString& landing,
                      const QString& kept) {
    const QMap<QString, QString> landed = FixtureTree::snapshot(landing);
    const QMap<QString, QString> keptTree = FixtureTree::snapshot(kept);
    QStringList lost;
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) {
        // A file counts as lost only when both places lack its old value; one overwritten in
        // landing but intact in kept is not.
        if (it.value() != QLatin1String("dir") && landed.value(it.key()) != it.value() &&
            keptTree.value(it.key()) != it.value())
            lost << it.key();
    }
    return lost;
}

} // namespace ArchiveFixtures
