#pragma once

#include "model/ArchiveTarget.h"
#include "ui/common/DesktopServices.h"
#include "ui/wizard/TargetWizardState.h"

#include <QString>

#include <functional>
#include <optional>

class AIBridge;
class AppState;
class QWidget;

// What the settings screen works with beyond the application state. The
// defaults are the real ones; tests put stand-ins in their place.
struct SettingsServices {
    // Probes one target on the calling (background) thread, as the wizard does.
    using Prober = TargetWizardState::Prober;
    // Presents the target wizard over `parent`: a new target, or `existing` to edit.
    using WizardPresenter = std::function<void(QWidget* parent, AppState* state,
                                               const std::optional<ArchiveTarget>& existing)>;

    Prober probe;
    WizardPresenter presentWizard;
    // The AI entry point whose live settings the screen replaces and tests.
    AIBridge* ai = nullptr;
    // Where the local agent server writes its start-up log.
    std::function<QString()> agentLogPath;
    DesktopServices desktop;

    static SettingsServices defaults();
};
