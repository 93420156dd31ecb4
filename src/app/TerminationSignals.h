#pragma once

// Termination requests from outside (SIGTERM at logout or shutdown, SIGINT from a
// terminal, SIGHUP when the session goes away) quit the application in order,
// like a normal quit, instead of ending it where it stands.
namespace TerminationSignals {

// Call once, after the application object exists; the quit happens in its event loop.
void install();

// The first of those signals that came, once its quit has begun; 0 before.
// Main thread.
int received();

} // namespace TerminationSignals
