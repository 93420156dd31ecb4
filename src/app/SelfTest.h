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

// Runs one test on the calling thread; the caller ends the process with status 0.
void run(const Request& request);

} // namespace SelfTest
