/*
 * Keeps one process-wide set of tool paths behind a mutex. The first current() builds it from the
 * defaults and the environment and stores it; if setCurrent() ran earlier, the environment is
 * never read. Later changes to the variables therefore have no effect.
 */
#include "platform/ToolPaths.h"

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace {

struct Chosen {
    std::mutex mutex;
    std::optional<ToolPaths> paths;
};

// Never destroyed: a scan or an archive run may still look up its tools while the
// process ends.
Chosen& chosen() {
    static Chosen& instance = *new Chosen;
    return instance;
}

void overrideFromEnvironment(QString& path, const char* variable) {
    const QString value = qEnvironmentVariable(variable);
    // An unset variable and one set to nothing both read as empty, so neither can blank out a
    // default.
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
    Chosen& state = chosen();
    std::lock_guard lock(state.mutex);
    if (!state.paths)
        state.paths = fromEnvironment();
    // Copied while the lock is held, so a later setCurrent() leaves the caller's set unchanged.
    return *state.paths;
}

void ToolPaths::setCurrent(const ToolPaths& paths) {
    Chosen& state = chosen();
    std::lock_guard lock(state.mutex);
    state.paths = paths;
}
