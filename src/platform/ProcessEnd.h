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

// Asks for the end, as a quit does: from now on no whole step begins and no
// child process runs its program, and every child process group is asked to
// end (ProcessGroup::askAllToEnd). Safe from any thread; later calls change
// nothing.
void requestEnd();
bool endRequested();

// Work that must not be cut in half by the end, such as a move into the Trash
// (its info file and its entry) or the removal of a folder. Made for the whole
// of that work, on the thread that does it: exitNow() waits for every step
// that has begun, however long it takes. A step made once the end has been
// asked for does not begin, and its work must not be started.
class WholeStep {
public:
    WholeStep();
    ~WholeStep();
    WholeStep(const WholeStep&) = delete;
    WholeStep& operator=(const WholeStep&) = delete;

    bool begun() const { return m_begun; }

private:
    bool m_begun = false;
};

// Asks for the end if that has not happened yet, waits for the child process
// groups (at most a few seconds, then they are killed) and for the whole steps
// that have begun, runs the final steps, writes out what the C streams
// still buffer (a report on standard output going to a pipe or a file) and
// ends the process with `status`. Call it on the main thread, with the
// application object alive, once the application's own termination work is
// done, and never inside a whole step. In a build with the leak checker the
// leak check runs here, since the exit handlers that would run it do not.
[[noreturn]] void exitNow(int status);

} // namespace ProcessEnd
