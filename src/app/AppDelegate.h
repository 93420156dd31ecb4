#pragma once

#include <QObject>

// The work around the application object's life: crash reporting once launching
// has finished, and the orderly end of the crash session, the usage events and
// the agent servers when the application quits.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // Installs itself: the application's quit runs applicationWillTerminate().
    explicit AppDelegate(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AppDelegate)

    // Records "crash_detected" for an abnormal end of the previous run and for new
    // crash reports, then marks those reports as seen.
    void applicationDidFinishLaunching();
    // Ends the crash session, waits at most 1.5 s for pending usage events, then
    // ends the agent servers of this process.
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    static constexpr double kFlushTimeout = 1.5; // seconds
};
