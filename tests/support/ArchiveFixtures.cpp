/*
 * Builds the scan items, targets and tool paths that archive tests start from, and finds a port
 * for tests that need a refused connection.
 */
#include "ArchiveFixtures.h"

#include "scan/ScanEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

namespace ArchiveFixtures {

ScanItem itemFor(const QString& path) {
    ScanItem item;
    item.path = path;
    // A trailing slash would leave fileName() empty. Cleaned first, "/a/b/" gives "b".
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
    // Port 0 lets the system pick a free one, and closing the server leaves that number without a
    // listener.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace ArchiveFixtures
