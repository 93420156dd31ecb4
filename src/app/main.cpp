#include "app/OrvaneApp.h"
#include "app/TerminationSignals.h"
#include "platform/DevLog.h"
#include "telemetry/UpdateChecker.h"

#include <QApplication>
#include <QDesktopServices>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    DevLog::installQtMessageHandler();
    TerminationSignals::install();
    UpdateChecker::shared().setUrlOpener(
        [](const QUrl& url) { return QDesktopServices::openUrl(url); });

    OrvaneApp orvane;
    application.setQuitOnLastWindowClosed(
        orvane.delegate().applicationShouldTerminateAfterLastWindowClosed());

    // The window group opens here: the main window, or only the about card when
    // DebugFlags::aboutOnly() is on. Until it exists the application runs without
    // a window until it is told to quit.
    std::fprintf(stdout, "Orvane: the window is not built yet; running until told to quit "
                         "(Ctrl-C).\n");
    std::fflush(stdout);

    // Before the event loop starts, so a quit request always finds launching finished.
    orvane.delegate().applicationDidFinishLaunching();
    return application.exec();
}
