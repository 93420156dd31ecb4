#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Real git repositories made by tests with the system's git, a fixed identity and
// the fixed date 2024-01-02 03:04:05 +0000 on every commit.
namespace GitRepository {

// Standard output of git run in `folder`, or nothing when git failed.
std::optional<QByteArray> run(const QString& folder, const QStringList& arguments);

// Makes `folder` a repository whose one commit holds everything in it.
bool initWithCommit(const QString& folder, const QString& subject);

// Moves HEAD to a new commit on top of it that carries a signature of the given
// armour ("PGP SIGNATURE", "SSH SIGNATURE", "SIGNED MESSAGE"). The signature is
// no real one; git hands it to the verifying program all the same.
bool commitSigned(const QString& folder, const QString& armour, const QString& subject);

// Writes a program to `path` that appends a line to `marker` each time it starts
// and says "injected" on standard error; returns `path`.
QString writeMarkerProgram(const QString& path, const QString& marker);

} // namespace GitRepository
