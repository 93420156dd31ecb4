/*
 * Starts a program directly from an argument list, waits for it under a time limit and hands back
 * its status and decoded output. run() builds the environment, makes the child lead its own
 * process group, starts it and lets ProcessGroup do the waiting. The output pipes are read only
 * after an end in time, so a run that is cut off returns none of its partial output.
 */
#include "archive/Shell.h"

#include "platform/ProcessGroup.h"
#include "platform/TextUnits.h"
#include "platform/Utf8.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <limits>
#include <memory>

namespace Shell {

namespace {

constexpr std::chrono::seconds kGrace{2};

QString decodedOrEmpty(const QByteArray& bytes) {
    return Utf8::decodeStrict(bytes).value_or(QString());
}

} // namespace

QString Out::lastLine() const {
    const QStringView text(stdOut);
    QStringView last;
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a newline is still taken:
    // "a\nb" gives "a" at i == 1 and "b" at i == 3.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool lineEnd = i == text.size() || (text[i] == QLatin1Char('\n') &&
                                                  (i == 0 || text[i - 1] != QLatin1Char('\r')));
        if (!lineEnd)
            continue;
        const QStringView piece = TextUnits::trimmedBlanks(text.sliced(start, i - start));
        if (!piece.isEmpty())
            last = piece;
        start = i + 1;
    }
    return last.toString();
}

Out run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& env,
        double timeout) {
    // On the heap: at the time limit a child that not even SIGKILL ends is
    // handed over, and the caller goes on.
    auto owned = std::make_unique<QProcess>();
    QProcess& process = *owned;
    process.setProgram(program);
    process.setArguments(arguments);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The system directories go in front of the inherited PATH, so their tools are found first. A
    // PATH in env is inserted later and replaces this whole value.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:") +
                                                   environment.value(QStringLiteral("PATH")));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    ProcessGroup::leadOwnGroup(process);

    process.start();
    if (!process.waitForStarted(-1))
        return {-1, QString(), process.errorString()};

    // Clamped before the cast to between 0 and the largest int: 1.5 seconds becomes 1500 ms, a
    // negative timeout 0.
    const auto limit = std::chrono::milliseconds(
        qint64(qBound(0.0, timeout * 1000.0, double(std::numeric_limits<int>::max()))));
    if (ProcessGroup::endWithin(owned, limit, kGrace) != ProcessGroup::Ending::inTime)
        return {-2, QString(),
                QStringLiteral("命令超过 ") + QString::number(qint64(timeout)) +
                    QStringLiteral(" 秒未返回")};
    return {process.exitCode(), decodedOrEmpty(process.readAllStandardOutput()),
            decodedOrEmpty(process.readAllStandardError())};
}

} // namespace Shell
