/*
 * Runs the git program on test folders and builds commits whose ids can be repeated. Each git call
 * goes through runWithInput(), which fixes the identity and dates and gives nothing back on
 * failure. commitSigned() builds on a commit that initWithCommit() or the like has made, because
 * it needs a HEAD to take the tree and parent from.
 */
#include "GitRepository.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace GitRepository {

namespace {

// 2024-01-02 03:04:05 +0000
constexpr const char* kDate = "1704164645 +0000";

std::optional<QByteArray> runWithInput(const QString& folder, const QStringList& arguments,
                                       const QByteArray& input) {
    QProcess git;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A commit id covers both dates, so with them fixed the same content gives the same id on
    // every run.
    environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), QLatin1String(kDate));
    environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), QLatin1String(kDate));
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"),
              QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c",
                          "commit.gpgsign=false", "-c", "init.defaultBranch=main"} +
                  arguments);
    if (!git.waitForStarted(60'000))
        return std::nullopt;
    git.write(input);
    // hash-object --stdin reads until the end of its input, and without this it would wait until
    // the time limit.
    git.closeWriteChannel();
    if (!git.waitForFinished(60'000) || git.exitStatus() != QProcess::NormalExit ||
        git.exitCode() != 0) {
        qWarning("git %s: %s", qPrintable(arguments.join(' ')), git.readAllStandardError().data());
        return std::nullopt;
    }
    return git.readAllStandardOutput();
}

std::optional<QByteArray> revision(const QString& folder, const QString& name) {
    const std::optional<QByteArray> id =
        run(folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), name});
    if (!id)
        return std::nullopt;
    return id->trimmed();
}

} // namespace

std::optional<QByteArray> run(const QString& folder, const QStringList& arguments) {
    return runWithInput(folder, arguments, {});
}

bool initWithCommit(const QString& folder, const QString& subject) {
    // An optional counts as true even when it holds no output, which is what these quiet commands
    // return. --allow-empty lets a folder without files get its commit.
    return run(folder, {"init", "-q"}) && run(folder, {"add", "."}) &&
           run(folder, {"commit", "-q", "--allow-empty", "-m", subject});
}

bool commitSigned(const QString& folder, const QString& armour, const QString& subject) {
    // Reusing the tree of HEAD means the new commit changes no files.
    const std::optional<QByteArray> tree = revision(folder, QStringLiteral("HEAD^{tree}"));
    const std::optional<QByteArray> parent = revision(folder, QStringLiteral("HEAD"));
    if (!tree || !parent)
        return false;
    const QByteArray identity = QByteArray("Test <test@example.invalid> ") + kDate;
    // Written by hand, so no key is needed; the signature body is just "AAAA". Lines that continue
    // the gpgsig header start with a blank, and the first empty line ends the headers. An armour
    // of "PGP SIGNATURE" gives "-----BEGIN PGP SIGNATURE-----".
    const QByteArray object = "tree " + *tree + "\nparent " + *parent + "\nauthor " + identity +
                              "\ncommitter " + identity + "\ngpgsig -----BEGIN " +
                              armour.toLatin1() + "-----\n \n AAAA\n -----END " +
                              armour.toLatin1() + "-----\n\n" + subject.toUtf8() + "\n";
    const std::optional<QByteArray> id =
        runWithInput(folder, {"hash-object", "-t", "commit", "-w", "--stdin"}, object);
    // hash-object only stores the commit. Moving HEAD to it makes it the current one.
    return id && run(folder, {"update-ref", "HEAD", QString::fromLatin1(id->trimmed())});
}

QString writeMarkerProgram(const QString& path, const QString& marker) {
    QFile program(path);
    if (program.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Each start appends a line to the marker file, so a missing file means the program did
        // not run.
        program.write("#!/bin/sh\necho started >> '" + marker.toUtf8() + "'\necho injected >&2\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

} // namespace GitRepository
