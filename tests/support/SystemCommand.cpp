/*
 * Runs a program to its end with both output streams merged, and builds unmounting on that, trying
 * a plain umount before a lazy one.
 */
#include "SystemCommand.h"

#include <QProcess>

namespace SystemCommand {

bool run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // A crashed program has no meaningful exit code, so the exit status is checked first.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool unmount(const QString& folder) {
    return run(QStringLiteral("umount"), {folder}) ||
           run(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
}

} // namespace SystemCommand
