#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Runs one outside program (never through a shell) with a time limit and
// captures its output.
namespace Shell {

struct Out {
    // The termination status; -1 when the program failed to start, -2 when it
    // was stopped at the time limit.
    int status = 0;
    // Empty when not valid UTF-8, after a failed start and at the time limit.
    QString stdOut;
    // After a failed start the launch error; at the time limit the runner's message.
    QString stdErr;

    bool operator==(const Out&) const = default;

    // The last line of stdOut that is not blank, trimmed of spaces and tabs. A
    // CR LF pair is not a line end here and stays in the line.
    QString lastLine() const;
};

// Blocks until the program has ended, or until `timeout` seconds have passed;
// then the program and everything it started are ended. `env` adds to or
// replaces entries of the application's environment. Standard input is the
// null device.
Out run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& env,
        double timeout);

} // namespace Shell
