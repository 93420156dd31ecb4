#include "ui/settings/SettingsServices.h"

#include "ai/AIBridge.h"
#include "platform/AppPaths.h"

SettingsServices SettingsServices::defaults() {
    SettingsServices services;
    services.ai = &AIBridge::shared();
    services.agentLogPath = [] { return AppPaths::appFile(QStringLiteral("wb-serve.log")); };
    services.desktop = DesktopServices::defaults();
    return services;
}
