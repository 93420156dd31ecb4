#include "TrashClient.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace TrashClient {

namespace {

struct Run {
    bool ok = false;
    QString output;
};

// One bounded run with `input` on its standard input.
Run runOnce(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted(30'000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.output = QString::fromUtf8(process.readAll());
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// The client reads every mounted disk, and other tests mount and unmount
// theirs at any time: a disk that goes while it is read makes it fail, so a
// failed run is tried again, a few times.
Run run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    Run last;
    for (int attempt = 0; attempt < 3 && !last.ok; ++attempt)
        last = runOnce(program, arguments, input);
    return last;
}

} // namespace

bool available() {
    return reason().isEmpty();
}

QString reason() {
    for (const char* program : {"trash-list", "trash-restore"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("trash-cli is not installed (scripts/install-deps.sh)");
    return {};
}

std::optional<QString> listing() {
    const Run listed = run(QStringLiteral("trash-list"), {});
    if (!listed.ok)
        return std::nullopt;
    return listed.output;
}

std::optional<QStringList> listedPaths() {
    const std::optional<QString> output = listing();
    if (!output)
        return std::nullopt;
    // "<date> <time> <original path>", the date and time 19 characters long.
    static const QRegularExpression line(QStringLiteral("^\\S{10} \\S{8} (.+)$"));
    QStringList paths;
    for (const QString& text : output->split(QLatin1Char('\n'))) {
        const auto match = line.match(text);
        if (match.hasMatch())
            paths << match.captured(1);
    }
    return paths;
}

bool restore(const QString& original, QString* output) {
    // The first run only lists the candidates (an empty answer ends it), so
    // that the second can give the number of the one entry wanted.
    const Run choices = run(QStringLiteral("trash-restore"), {original}, "\n");
    if (output)
        *output = choices.output;
    if (!choices.ok)
        return false;
    static const QRegularExpression line(QStringLiteral("^ *(\\d+) \\S{10} \\S{8} (.+)$"));
    std::optional<QString> index;
    for (const QString& text : choices.output.split(QLatin1Char('\n'))) {
        const auto match = line.match(text);
        if (match.hasMatch() && match.captured(2) == original)
            index = match.captured(1);
    }
    if (!index)
        return false;
    // Tried again only while nothing came back: a restore that happened is never repeated.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Run restored =
            runOnce(QStringLiteral("trash-restore"), {original}, index->toLatin1() + "\n");
        if (output)
            *output = restored.output;
        if (restored.ok)
            return true;
        if (QFileInfo(original).exists() || QFileInfo(original).isSymLink())
            return false;
    }
    return false;
}

} // namespace TrashClient
