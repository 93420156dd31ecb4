#include "app/ApplicationEnd.h"
#include "app/OrvaneApp.h"
#include "app/SelfTest.h"
#include "platform/DevLog.h"
#include "telemetry/UpdateChecker.h"
#include "ui/common/QtTranslations.h"
#include "ui/common/Theme.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDesktopServices>

#include <memory>

namespace {

// As bytes: a path among them that is not UTF-8 has no text of its own.
QList<QByteArray> argumentsOf(int argc, char** argv) {
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

// A self test needs no display, so it runs on a core application object and
// ends the process before anything of the application exists.
[[noreturn]] void runSelfTest(int argc, char** argv, const SelfTest::Request& request) {
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    DevLog::setEchoToStandardError(false);
    DevLog::installQtMessageHandler();
    ApplicationEnd::install();
    const int status = SelfTest::run(request);
    ApplicationEnd::end(std::move(application), status);
}

} // namespace

int main(int argc, char** argv) {
    if (const auto request = SelfTest::requested(argumentsOf(argc, argv)))
        runSelfTest(argc, argv, *request);

    auto application = std::make_unique<QApplication>(argc, argv);
    DevLog::installQtMessageHandler();
    QtTranslations::install(*application);
    ApplicationEnd::install();
    UpdateChecker::shared().setUrlOpener(
        [](const QUrl& url) { return QDesktopServices::openUrl(url); });

    OrvaneApp orvane;
    application->setQuitOnLastWindowClosed(
        orvane.delegate().applicationShouldTerminateAfterLastWindowClosed());

    // The window group: the main window, or only the about card when
    // DebugFlags::aboutOnly() is on.
    Theme::apply(*application);
    int status = 0;
    {
        MainWindow window(MainWindow::formFromFlags());
        window.show();

        // Before the event loop starts, so a quit request always finds launching finished.
        orvane.delegate().applicationDidFinishLaunching();
        status = application->exec();
    } // The window goes first: its state stops a transfer in flight as it goes.
    ApplicationEnd::end(std::move(application), status);
}
