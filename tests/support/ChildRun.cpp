/*
 * Runs one program to its end in the calling thread and packs its output into a ChildRun. A
 * program that cannot start or overruns leaves the result at its defaults, with exit code -1 and
 * no output.
 */
#include "ChildRun.h"

#include <QProcess>
#include <QProcessEnvironment>

ChildRun ChildRun::of(const QString& program, const QStringList& arguments,
                      const QMap<QString, QString>& extraEnvironment,
                      const QString& workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Inserted after the removals, so a caller can still hand the child a DISPLAY of its own.
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    ChildRun run;
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    // One final newline is dropped: "a\nb\n" gives two entries, while empty output still gives one
    // empty entry.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    run.lines = out.split(QLatin1Char('\n'));
    run.standardError = process.readAllStandardError();
    return run;
}
