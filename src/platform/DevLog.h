#pragma once

#include <QString>

// Developer log lines: to the system log and standard error, prefixed "[OV] ".
// Never pass a secret here.
namespace DevLog {

void write(const QString& message);

// Routes Qt's own messages to the developer log, so standard output stays clean.
void installQtMessageHandler();

// Whether lines are also written to standard error (on by default). Command-line
// self tests turn it off: their only output is the report.
void setEchoToStandardError(bool echo);

} // namespace DevLog
