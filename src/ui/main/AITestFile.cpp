#include "ui/main/AITestFile.h"

#include "ai/AIBridge.h"
#include "platform/ReplaceFile.h"

namespace AITestFile {

namespace {

QString line(const char* name, bool ok, const QString& message) {
    return QLatin1String(name) + QLatin1Char('=') +
           (ok ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(' ') + message +
           QLatin1Char('\n');
}

} // namespace

QString text(bool pingOK, const QString& pingMessage, bool testOK, const QString& testMessage) {
    return line("ping", pingOK, pingMessage) + line("test", testOK, testMessage);
}

bool isRequested(const QStringList& arguments) {
    return arguments.contains(QLatin1String(kArgument));
}

void writeResults(const AIBridge& bridge, const QString& path) {
    const AIBridge::TestResult ping = bridge.ping();
    const AIBridge::TestResult test = bridge.testConnection();
    // The file sits in a folder every user may write to: a link planted at its
    // name is replaced, never written through.
    ReplaceFile::write(path, text(ping.ok, ping.message, test.ok, test.message).toUtf8(),
                       ReplaceFile::Links::replaced);
}

} // namespace AITestFile
