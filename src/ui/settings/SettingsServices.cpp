#include "ui/settings/SettingsServices.h"

#include "ai/AIBridge.h"
#include "platform/AppPaths.h"
#include "ui/wizard/TargetWizardView.h"

SettingsServices SettingsServices::defaults() {
    SettingsServices services;
    services.probe = TargetWizardState::engineProber();
    services.presentWizard = [](QWidget* parent, AppState* state,
                                const std::optional<ArchiveTarget>& existing) {
        TargetWizardView::present(parent, state, existing);
    };
    services.ai = &AIBridge::shared();
    services.agentLogPath = [] { return AppPaths::appFile(QStringLiteral("wb-serve.log")); };
    services.desktop = DesktopServices::defaults();
    return services;
}
