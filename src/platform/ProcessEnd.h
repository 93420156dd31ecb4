#pragma once

// The end of the process. Detached background work may still be running then,
// inside Qt and on process-wide objects, so the process ends without destroying
// any of it: after the steps below no destructor and no exit handler runs, and
// the application object is never torn down under that work.
namespace ProcessEnd {

// A step a process-wide service needs before the process ends, such as stopping
// its own threads with a bounded wait for a write in flight. Each step runs once,
// the last added first: in exitNow(), or, in a process that ends by destroying
// its application object instead, while that object goes.
void addFinalStep(void (*step)());

// Runs the final steps, writes out what the C streams still buffer (a report on
// standard output going to a pipe or a file) and ends the process with `status`.
// Call it on the main thread, with the application object alive, once the
// application's own termination work is done. In a build with the leak checker
// the leak check runs here, since the exit handlers that would run it do not.
[[noreturn]] void exitNow(int status);

} // namespace ProcessEnd
