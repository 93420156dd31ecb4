#pragma once

#include <QString>
#include <QStringList>

class AIBridge;

// The result file of the "--aitest" switch: the AI ping and connection test.
namespace AITestFile {

inline constexpr char kPath[] = "/tmp/ov-aitest.txt";
inline constexpr char kArgument[] = "--aitest";

// "ping=<true|false> <message>\ntest=<true|false> <message>\n", messages as they are.
QString text(bool pingOK, const QString& pingMessage, bool testOK, const QString& testMessage);

// Whether one whole argument is exactly "--aitest".
bool isRequested(const QStringList& arguments);

// Pings, tests the connection (each blocks up to its own time limit) and
// replaces the file at `path` with the text; a failed write is ignored.
void writeResults(const AIBridge& bridge, const QString& path);

} // namespace AITestFile
