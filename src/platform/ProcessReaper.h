#pragma once

#include <memory>

class QProcess;

// Takes over children that were killed but have not ended, so that nobody has
// to wait for them. A child waiting in the kernel (a program on a hung network
// mount) ends only when that wait does, which may be never; it is reaped
// whenever it ends, and no zombie stays behind.
namespace ProcessReaper {

// Call from the thread `process` belongs to; the process must have no parent.
void adopt(std::unique_ptr<QProcess> process);

} // namespace ProcessReaper
