#include "platform/ToolPaths.h"

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::optional<ToolPaths> g_current;

void overrideFromEnvironment(QString& path, const char* variable) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty())
        path = value;
}

ToolPaths fromEnvironment() {
    ToolPaths paths;
    overrideFromEnvironment(paths.du, "OV_TOOL_DU");
    overrideFromEnvironment(paths.git, "OV_TOOL_GIT");
    overrideFromEnvironment(paths.rsync, "OV_TOOL_RSYNC");
    overrideFromEnvironment(paths.tar, "OV_TOOL_TAR");
    overrideFromEnvironment(paths.ssh, "OV_TOOL_SSH");
    overrideFromEnvironment(paths.df, "OV_TOOL_DF");
    const QString config = qEnvironmentVariable("OV_SSH_CONFIG");
    if (!config.isEmpty())
        paths.sshExtraOptions = {QStringLiteral("-F"), config};
    return paths;
}

} // namespace

ToolPaths ToolPaths::current() {
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = fromEnvironment();
    return *g_current;
}

void ToolPaths::setCurrent(const ToolPaths& paths) {
    std::lock_guard lock(g_mutex);
    g_current = paths;
}
