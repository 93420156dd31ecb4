#include "app/OrvaneApp.h"

#include "platform/SystemInfo.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/UpdateChecker.h"

OrvaneApp::OrvaneApp() {
    // Command-line self tests have already run and ended the process before this
    // point (main.cpp), so they never begin a crash session, record a launch or
    // check for updates.

    CrashReporter::setLastAbnormal(CrashReporter::beginSession());
    Analytics::shared().track(QStringLiteral("app_launch"),
                              {{QStringLiteral("version"), Analytics::appVersion()},
                               {QStringLiteral("os"), SystemInfo::osVersion()}});
    UpdateChecker::shared().checkOnLaunch();
}
