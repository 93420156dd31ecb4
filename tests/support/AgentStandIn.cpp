/*
 * Puts a Node script and the system's node under the temp home, then talks with the script through
 * two files in one folder there. install() comes first, as it lays down both parts and makes that
 * folder. setControl() writes control.json; records() reads back records.jsonl, one JSON object a
 * line, and requests() narrows what records() returns.
 */
#include "AgentStandIn.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace AgentStandIn {

namespace {

const QString kProgram = QStringLiteral(
    "Applications/WorkBuddy.app/Contents/Resources/app.asar.unpacked/cli/bin/codebuddy");
const QString kVersions = QStringLiteral(".workbuddy/binaries/node/versions");

QString folder() {
    return TempHome::instance()->file(QStringLiteral("agent-standin"));
}

} // namespace

WorkBuddyRuntime::Timings timings() {
    using namespace std::chrono_literals;
    WorkBuddyRuntime::Timings timings;
    timings.passwordWait = 5s;
    timings.healthTries = 4;
    timings.healthTimeout = 2s;
    timings.healthPause = 50ms;
    timings.fetchMargin = 500ms;
    timings.connectTimeout = 2s;
    timings.sessionWait = 2s;
    timings.probeTimeout = 3s;
    timings.killGrace = 500ms;
    return timings;
}

QString systemNode() {
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

QString install(const QString& nodeVersion, Node node) {
    const TempHome& home = *TempHome::instance();
    const QString program = home.file(kProgram);
    QDir().mkpath(QFileInfo(program).path());
    // QFile::copy does not overwrite, so a program left by an earlier install would stay in place.
    QFile::remove(program);
    QFile::copy(QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/agent-standin.js"), program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString bin = home.makeDir(kVersions + QLatin1Char('/') + nodeVersion + "/bin");
    // Removed before either branch: QFile::link fails on a name that exists, and opening an old
    // link for writing would write through it into the system's node.
    QFile::remove(bin + "/node");
    if (node == Node::linked) {
        QFile::link(systemNode(), bin + "/node");
    } else {
        // A refused ulimit is ignored and node starts all the same. exec puts node in the shell's
        // place, so it keeps the process id that the caller started.
        QFile script(bin + "/node");
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\nulimit -S -v unlimited 2>/dev/null\nexec '" +
                         QFile::encodeName(systemNode()) + "' \"$@\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QDir().mkpath(folder());
    return program;
}

void uninstall() {
    const TempHome& home = *TempHome::instance();
    QFile::remove(home.file(kProgram));
    // Takes every installed version with it; the control file and the records stay.
    QDir(home.file(kVersions)).removeRecursively();
}

void setControl(const QJsonObject& control) {
    QDir().mkpath(folder());
    QFile file(folder() + "/control.json");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(control).toJson(QJsonDocument::Compact));
}

void clearRecords() {
    QFile::remove(folder() + "/records.jsonl");
}

QList<QJsonObject> records(const QString& event) {
    QList<QJsonObject> result;
    QFile file(folder() + "/records.jsonl");
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // The piece after the last newline, like a line that is not a JSON object, parses to an empty
    // object and is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (!entry.isEmpty() && (event.isEmpty() || entry.value("event").toString() == event))
            result.append(entry);
    }
    return result;
}

QList<QJsonObject> requests(const QString& path, const QString& rpcMethod) {
    QList<QJsonObject> result;
    for (const QJsonObject& entry : records(QStringLiteral("request"))) {
        if (entry.value("path").toString() != path)
            continue;
        // The body is JSON held as a string inside the entry, so it is parsed a second time.
        const QJsonObject body =
            QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
        if (rpcMethod.isEmpty() || body.value("method").toString() == rpcMethod)
            result.append(entry);
    }
    return result;
}

} // namespace AgentStandIn
