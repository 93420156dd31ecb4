#pragma once

#include "ui/common/DesktopServices.h"

#include <QString>

#include <functional>

class AIBridge;

// What the settings screen works with beyond the application state. The
// defaults are the real ones; tests put stand-ins in their place.
struct SettingsServices {
    // The AI entry point whose live settings the screen replaces and tests.
    AIBridge* ai = nullptr;
    // Where the local agent server writes its start-up log.
    std::function<QString()> agentLogPath;
    DesktopServices desktop;

    static SettingsServices defaults();
};
