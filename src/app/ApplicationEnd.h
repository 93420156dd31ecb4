#pragma once

#include <QCoreApplication>

#include <chrono>
#include <memory>

// The end of a process that runs on an application object: the window
// application, the self tests, and the test children that stand for them.
namespace ApplicationEnd {

// How long the end waits for background work that was asked to stop.
constexpr std::chrono::seconds kWorkStopWait{3};

// Call once, right after the application object exists. Termination signals
// quit it in order (TerminationSignals), and its quit first of all asks the
// work under way to stop (ProcessEnd::requestEnd): before any other
// termination work runs, so that no removal or move to the Trash begins
// during it.
void install();

// Asks the work under way to stop (ProcessEnd::requestEnd) and waits until
// the background tasks have ended, until `limit` after the first call at the
// latest, whatever later calls give; whether they have. Main thread.
bool stopWork(std::chrono::milliseconds limit = kWorkStopWait);

// Call once the termination work is done (flush, agent servers). The work
// under way is stopped, waiting for it at most `workWait` (stopWork). When it
// has ended, the application object goes as usual, which on X11 hands what the
// user copied to the desktop's clipboard manager; with work still running it
// is left standing, since that work may reach it. Either way the process then
// ends through ProcessEnd::exitNow(status), so no static object is destroyed
// under work that uses it, and no whole step is cut in half.
[[noreturn]] void end(std::unique_ptr<QCoreApplication> application, int status,
                      std::chrono::milliseconds workWait = kWorkStopWait);

} // namespace ApplicationEnd
