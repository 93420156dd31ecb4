#pragma once

#include "ai/WorkBuddyRuntime.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The stand-in for the local agent program (agent-standin.js, a Node script of
// ours) installed in the temp home where the application looks for the agent,
// with the system's node linked into the agent's node folder. The script obeys
// a control file and records its start, environment and requests.
namespace AgentStandIn {

// The system's node; empty when this machine has none.
QString systemNode();

// The manager's waits, short enough for tests to run in seconds and long enough
// for node to start on a loaded machine.
WorkBuddyRuntime::Timings timings();

// How node stands in the agent's node folder: linked, or as a script that
// lifts its soft address-space limit first. Node reserves far more address
// space than a test that caps the application's allows.
enum class Node { linked, unlimited };

// Installs the script as the home-relative agent program and puts node in place
// as version `nodeVersion`. Returns the program's path.
QString install(const QString& nodeVersion = QStringLiteral("20.11.1"), Node node = Node::linked);
// Removes the program and the node folder again.
void uninstall();

// Replaces the control file (see the script for the keys).
void setControl(const QJsonObject& control);
void clearRecords();
// Recorded entries, optionally only those of one "event" ("start", "password", "request").
QList<QJsonObject> records(const QString& event = {});
// Recorded requests to `path`, optionally with that JSON-RPC method.
QList<QJsonObject> requests(const QString& path, const QString& rpcMethod = {});

} // namespace AgentStandIn
