#pragma once

#include "model/ScanItem.h"

#include <QString>

namespace SelfTest {

// Report lines on standard output, each followed by a line feed and flushed.
class Report {
public:
    void line(const QString& text);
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
