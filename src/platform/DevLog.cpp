#include "platform/DevLog.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace DevLog {

namespace {

std::once_flag g_openOnce;

void emitLine(const QByteArray& utf8) {
    std::call_once(g_openOnce, [] { openlog("orvane", LOG_PID, LOG_USER); });
    syslog(LOG_NOTICE, "[OV] %s", utf8.constData());
    std::fprintf(stderr, "[OV] %s\n", utf8.constData());
}

void qtHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    emitLine(message.toUtf8());
}

} // namespace

void write(const QString& message) {
    emitLine(message.toUtf8());
}

void installQtMessageHandler() {
    qInstallMessageHandler(qtHandler);
}

} // namespace DevLog
