/*
 * Sends direct calls and Qt's messages through one function, which opens the system log on first
 * use and echoes to standard error while that is on.
 */
#include "platform/DevLog.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace DevLog {

namespace {

std::once_flag g_openOnce;
std::atomic<bool> g_echo{true};

void emitLine(const QByteArray& utf8) {
    std::call_once(g_openOnce, [] { openlog("orvane", LOG_PID, LOG_USER); });
    // The text is an argument, not the format, so a "%" in it is printed as it stands.
    syslog(LOG_NOTICE, "[OV] %s", utf8.constData());
    if (g_echo.load())
        std::fprintf(stderr, "[OV] %s\n", utf8.constData());
}

// The message type is dropped: warnings and debug output share one priority.
void qtHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    emitLine(message.toUtf8());
}

} // namespace

void write(const QString& message) {
    emitLine(message.toUtf8());
}

void setEchoToStandardError(bool echo) {
    g_echo.store(echo);
}

void installQtMessageHandler() {
    qInstallMessageHandler(qtHandler);
}

} // namespace DevLog
