#include "app/OrvaneApp.h"

#include "platform/SystemInfo.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/UpdateChecker.h"

OrvaneApp::OrvaneApp() {
    // A command-line self test runs here and ends the process, so it never begins a
    // crash session, records a launch or checks for updates.

    CrashReporter::setLastAbnormal(CrashReporter::beginSession());
    Analytics::shared().track(QStringLiteral("app_launch"),
                              {{QStringLiteral("version"), Analytics::appVersion()},
                               {QStringLiteral("os"), SystemInfo::osVersion()}});
    UpdateChecker::shared().checkOnLaunch();
}
