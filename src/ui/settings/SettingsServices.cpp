#include "ui/settings/SettingsServices.h"

#include "ai/AIBridge.h"
#include "platform/AppPaths.h"

SettingsServices SettingsServices::defaults() {
    SettingsServices services;
    services.probe = [](const ArchiveTarget& target) {
        // Each check is shown only through the outcome.
        return ArchiveEngine().probe(target, [](const ProbeCheck&) {});
    };
    services.ai = &AIBridge::shared();
    services.agentLogPath = [] { return AppPaths::appFile(QStringLiteral("wb-serve.log")); };
    services.desktop = DesktopServices::defaults();
    return services;
}
