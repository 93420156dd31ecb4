#pragma once

#include <QString>
#include <QStringList>

// Paths of the outside programs the engines run, and extra ssh options.
// Tests point these at stand-ins or add "-F <config>" so the user's own ssh
// configuration is never read or written.
struct ToolPaths {
    QString du = QStringLiteral("/usr/bin/du");
    QString git = QStringLiteral("/usr/bin/git");
    QString rsync = QStringLiteral("/usr/bin/rsync");
    QString tar = QStringLiteral("/usr/bin/tar");
    QString ssh = QStringLiteral("/usr/bin/ssh");
    QString df = QStringLiteral("/bin/df");
    // Placed before every other option on each ssh command line.
    QStringList sshExtraOptions;

    bool operator==(const ToolPaths&) const = default;

    // The paths in force. Initially the defaults, overridden by the environment
    // variables OV_TOOL_DU, OV_TOOL_GIT, OV_TOOL_RSYNC, OV_TOOL_TAR, OV_TOOL_SSH,
    // OV_TOOL_DF and OV_SSH_CONFIG (an ssh config file given with "-F").
    static ToolPaths current();
    static void setCurrent(const ToolPaths& paths);
};
