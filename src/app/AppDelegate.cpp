#include "app/AppDelegate.h"

#include "ai/WorkBuddyRuntime.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"

#include <QCoreApplication>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::applicationDidFinishLaunching() {
    const QString event = QStringLiteral("crash_detected");
    const QString kind = QStringLiteral("kind");
    if (CrashReporter::lastAbnormal())
        Analytics::shared().track(event, {{kind, QStringLiteral("abnormal_exit")}});
    const QList<CrashReporter::CrashSummary> reports = CrashReporter::newReports();
    if (reports.isEmpty())
        return;
    Analytics::shared().track(event, {{kind, QStringLiteral("ips")},
                                      {QStringLiteral("count"), QString::number(reports.size())}});
    CrashReporter::markSeen(reports);
}

void AppDelegate::applicationWillTerminate() {
    // The flag goes first: a flush cut short by a kill must not look like a crash.
    CrashReporter::endSession();
    Analytics::shared().flushSync(kFlushTimeout);
    // The agent server holds the key it was given: it goes with the application.
    WorkBuddyRuntime::endServers();
}
