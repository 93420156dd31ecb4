#pragma once

#include "model/ScanItem.h"

#include <QString>

#include <mutex>

namespace SelfTest {

// Report lines on standard output, each followed by a line feed and flushed.
// Lines may come from any thread, one at a time.
class Report {
public:
    void line(const QString& text);
    // Writes `text` as the last line: the lines that come after it are dropped.
    void close(const QString& text);

private:
    void write(const QString& text);

    std::mutex m_mutex;
    bool m_closed = false;
};

// The scan item a test builds for a path: named after its last component, sized
// as the scanner measures it, with the path's date when `withDate`.
ScanItem itemFor(const QString& path, ScanCategory category, bool withDate);

// For a path whose bytes on the command line are not those of its text, which
// would reach another file or none: the failure line, and true; no step is
// taken on such a path.
bool refusedAsInexact(Report& out, bool pathIsExact);

// The two tests that talk to the AI backends.
void runAgentTest(Report& out);
void runAnalyze(Report& out, const QString& path, bool pathIsExact);

} // namespace SelfTest
