/*
 * Fills the services with the real implementations. The AI bridge is the shared instance, held by
 * plain pointer and not owned, and the log path is stored as a function, so it is worked out at
 * each call.
 */
#include "ui/settings/SettingsServices.h"

#include "ai/AIBridge.h"
#include "ai/WorkBuddyRuntime.h"
#include "ui/wizard/TargetWizardView.h"

SettingsServices SettingsServices::defaults() {
    SettingsServices services;
    services.probe = TargetWizardState::engineProber();
    services.presentWizard = [](QWidget* parent, AppState* state,
                                const std::optional<ArchiveTarget>& existing) {
        TargetWizardView::present(parent, state, existing);
    };
    services.ai = &AIBridge::shared();
    services.agentLogPath = &WorkBuddyRuntime::logURL;
    services.desktop = DesktopServices::defaults();
    return services;
}
