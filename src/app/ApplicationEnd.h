#pragma once

#include <QCoreApplication>

#include <memory>

// The end of a process that runs on an application object: the window
// application, the self tests, and the test children that stand for them.
namespace ApplicationEnd {

// Call once the termination work is done (flush, agent servers). With no
// background task left, the application object goes as usual, which on X11
// hands what the user copied to the desktop's clipboard manager; with work
// still running it is left standing, since that work may reach it. Either way
// the process then ends through ProcessEnd::exitNow(status), so no static
// object is destroyed under work that uses it.
[[noreturn]] void end(std::unique_ptr<QCoreApplication> application, int status);

} // namespace ApplicationEnd
