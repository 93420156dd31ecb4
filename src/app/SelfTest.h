#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Command-line self tests: the executable drives the real engines end to end and
// prints a plain-text report to standard output, before any window exists.
namespace SelfTest {

enum class Kind { acp, analyze, diag, archiveTest, cleanTest };

struct Request {
    Kind kind;
    QString path; // for the tests that take one
    // False when the path's bytes on the command line do not come back from
    // its text: the text then names another file, or none.
    bool pathIsExact = true;

    bool operator==(const Request&) const = default;
};

// The test the argument list (program path included) asks for, if any.
std::optional<Request> requested(const QStringList& arguments);
// The same for the arguments as the process got them.
std::optional<Request> requested(const QList<QByteArray>& arguments);

// Runs one test, the calling (main) thread running the application's event
// loop meanwhile; the caller ends the process with the status returned. That
// is 0 once the test has run, whatever its outcome. A termination signal
// (ApplicationEnd::install) stops it: the report then ends with a line that
// says so, and the status is 128 plus the signal's number.
int run(const Request& request);

} // namespace SelfTest
