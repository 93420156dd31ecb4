/*
 * Runs real programs through Shell::run and compares the status, stdOut and stdErr it returns. The
 * status carries the exit code, or the signal number for a killed child, -1 for a program that did
 * not start and -2 for a passed time limit. Tests that must follow a process past the call have
 * the script write pids to a file in a temporary directory, which is read back afterwards to look
 * the processes up or kill them. The lastLine rows start no process and only check how text is
 * cut.
 */
#include "BoundedCall.h"
#include "FreezableDisk.h"
#include "ProcessTable.h"
#include "TestMain.h"

#include "archive/Shell.h"

#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
    void failedStart();
    void timeLimitMessage_data();
    void timeLimitMessage();
    void timeLimitEndsWholeGroup();
    void timeLimitWithAChildNoSignalEnds();
    void largeOutputOnBothPipes();
    void grandchildKeepingPipeOpen();
    void environment();
    void standardInputIsNullDevice();
    void lastLine_data();
    void lastLine();
};

void TestShell::run_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdOut");
    QTest::addColumn<QString>("stdErr");

    QTest::newRow("silent success") << "exit 0" << 0 << ""
                                    << "";
    QTest::newRow("exit code and both streams") << "echo out; echo err >&2; exit 3" << 3 << "out\n"
                                                << "err\n";
    QTest::newRow("UTF-8 kept") << "printf '中文 名'" << 0 << "中文 名"
                                << "";
    // The shell's printf turns \377 into the byte 0xFF, which no UTF-8 text contains. The whole of
    // stdOut is then dropped, the valid "ab" included, while stdErr still gives "ok".
    QTest::newRow("invalid UTF-8 empties only that stream")
        << "printf '\\377ab'; printf ok >&2" << 0 << ""
        << "ok";
    // $$ is the shell's own pid, so the child kills itself. The expected status is the bare 9, not
    // the 137 (128 + 9) a shell would report.
    QTest::newRow("killed by a signal gives the signal number") << "kill -9 $$" << 9 << ""
                                                                << "";
}

void TestShell::run() {
    QFETCH(QString, script);
    QFETCH(int, status);
    QFETCH(QString, stdOut);
    QFETCH(QString, stdErr);
    const Shell::Out out = Shell::run(kSh, {QStringLiteral("-c"), script}, {}, 5);
    QCOMPARE(out.status, status);
    QCOMPARE(out.stdOut, stdOut);
    QCOMPARE(out.stdErr, stdErr);
}

// The reason for a failed start arrives in stdErr, though no child existed to write it. Its
// wording is left open.
void TestShell::failedStart() {
    const Shell::Out out = Shell::run(QStringLiteral("/nonexistent/program"), {}, {}, 5);
    QCOMPARE(out.status, -1);
    QVERIFY(out.stdOut.isEmpty());
    QVERIFY(!out.stdErr.isEmpty());
}

void TestShell::timeLimitMessage_data() {
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("message");
    QTest::newRow("whole seconds") << 1.0 << "命令超过 1 秒未返回";
    // Only the number in the message is checked: 1.9 is shown as 1, not rounded to 2.
    QTest::newRow("fraction dropped") << 1.9 << "命令超过 1 秒未返回";
}

void TestShell::timeLimitMessage() {
    QFETCH(double, limit);
    QFETCH(QString, message);
    // Output written before the limit is discarded.
    const Shell::Out out = Shell::run(
        kSh, {QStringLiteral("-c"), QStringLiteral("echo early; exec sleep 30")}, {}, limit);
    QCOMPARE(out.status, -2);
    QCOMPARE(out.stdOut, QString());
    QCOMPARE(out.stdErr, message);
}

void TestShell::timeLimitEndsWholeGroup() {
    // Both the child and the grandchild ignore SIGTERM; neither may survive.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pids"));
    // An ignored signal stays ignored in child processes, so the one trap covers the background
    // sleep too. The last sleep keeps the shell alive even if its child dies first and wait
    // returns.
    const QString script = QStringLiteral("trap '' TERM; sleep 60 & echo $! > '%1'; "
                                          "echo $$ >> '%1'; wait; sleep 60")
                               .arg(pidFile);
    const Shell::Out out = Shell::run(kSh, {QStringLiteral("-c"), script}, {}, 1);
    QCOMPARE(out.status, -2);

    QFile in(pidFile);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = in.readAll().split('\n');
    QVERIFY(pids.size() >= 2);
    // The file ends in a newline, so the split gives an empty last piece, which is skipped.
    for (const QByteArray& pid : pids) {
        if (pid.trimmed().isEmpty())
            continue;
        QVERIFY2(ProcessTable::stopsRunningWithin(pid.trimmed().toLongLong(), 5s), pid.constData());
    }
}

void TestShell::timeLimitWithAChildNoSignalEnds() {
    // A write into a frozen file system waits in the kernel, where SIGKILL
    // does not reach it, until the file system thaws: a real stand-in for a
    // "df" on a hung network mount. The runner must return at its bound all
    // the same, and reap the child once it can end.
    FreezableDisk disk;
    if (!disk.mount())
        QSKIP(qPrintable(disk.reason()));
    QTemporaryDir dir;
    // The pid file is on the ordinary temporary directory, not on the frozen disk, so the first
    // echo succeeds and only the second one blocks.
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QVERIFY2(disk.freeze(), qPrintable(disk.reason()));
    const QString script =
        QStringLiteral("echo $$ > '%1'; echo held > '%2/held'").arg(pidFile, disk.path());

    // The outer bound of 20 s is far above the limit of 1 s, so a runner that hangs gives an empty
    // result here instead of stalling the test.
    const auto out = callWithin(20s, [script] {
        return Shell::run(kSh, {QStringLiteral("-c"), script}, {}, 1);
    });
    // This must be sampled before the thaw, because a thawed child can finish at once and would no
    // longer show that it was held.
    const qint64 child = ProcessTable::pidIn(pidFile);
    const bool childHeld = child > 0 && ProcessTable::runs(child);
    // The thaw comes before the checks on the result, since a failing check leaves the function
    // and would skip it.
    QVERIFY2(disk.thaw(), qPrintable(disk.reason()));
    QVERIFY2(out, "the runner waited for a child that no signal ends");
    QCOMPARE(out->status, -2);
    QCOMPARE(out->stdOut, QString());
    QCOMPARE(out->stdErr, QStringLiteral("命令超过 1 秒未返回"));
    QVERIFY2(childHeld, "the child was not held by the frozen disk");
    QVERIFY2(ProcessTable::reapedWithin(child, 15s), "the child was left unreaped");
}

// A runner that drained one pipe to its end before the other would block here: the child stalls on
// the full pipe and never closes the first.
void TestShell::largeOutputOnBothPipes() {
    // Each stream far beyond a pipe's buffer, written at the same time.
    const QString script =
        QStringLiteral("(yes out | head -c 1048576) & (yes err | head -c 1048576 >&2); wait; "
                       "printf tail");
    const Shell::Out out = Shell::run(kSh, {QStringLiteral("-c"), script}, {}, 60);
    QCOMPARE(out.status, 0);
    // The text is ASCII, so characters equal bytes: 1048576 from head plus 4 for "tail", which
    // wait keeps last.
    QCOMPARE(out.stdOut.size(), 1048576 + 4);
    QVERIFY(out.stdOut.endsWith(QLatin1String("tail")));
    QCOMPARE(out.stdErr.size(), 1048576);
    QVERIFY(out.stdErr.startsWith(QLatin1String("err\nerr\n")));
}

void TestShell::grandchildKeepingPipeOpen() {
    // The background sleep holds both pipes open after the child has exited;
    // the call must end with the child, not wait for the pipes to close.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString script = QStringLiteral("sleep 30 & echo $! > '%1'; echo started").arg(pidFile);
    // The limit of 20 s is shorter than the sleep of 30 s, so waiting for the pipes would show up
    // as status -2.
    const Shell::Out out = Shell::run(kSh, {QStringLiteral("-c"), script}, {}, 20);
    const qint64 grandchild = ProcessTable::pidIn(pidFile);
    // Killed before the comparisons, as a failing one returns early and would leave the sleep
    // running. The check for a positive pid matters because kill() takes 0 and negative values as
    // process groups.
    if (grandchild > 0)
        ::kill(pid_t(grandchild), SIGKILL);
    QCOMPARE(out.status, 0);
    QCOMPARE(out.stdOut, QStringLiteral("started\n"));
}

// With no PATH passed, the child gets four system directories followed by the test's own PATH. A
// PATH that is passed replaces that value whole, with nothing put in front.
void TestShell::environment() {
    const QStringList printPath{QStringLiteral("-c"),
                                QStringLiteral("printf '%s|%s' \"$PATH\" \"$OV_EXTRA\"")};
    const Shell::Out plain = Shell::run(kSh, printPath, {}, 5);
    QVERIFY2(plain.stdOut.startsWith(QLatin1String("/usr/bin:/bin:/usr/sbin:/sbin:")),
             qPrintable(plain.stdOut));
    QVERIFY(plain.stdOut.contains(qEnvironmentVariable("PATH")));

    const Shell::Out replaced = Shell::run(kSh, printPath,
                                           {{QStringLiteral("PATH"), QStringLiteral("/only")},
                                            {QStringLiteral("OV_EXTRA"), QStringLiteral("x")}},
                                           5);
    QCOMPARE(replaced.stdOut, QStringLiteral("/only|x"));
}

// readlink reports its own descriptor 0, so it is started directly, without a shell in between.
void TestShell::standardInputIsNullDevice() {
    const Shell::Out out =
        Shell::run(QStringLiteral("/usr/bin/readlink"), {QStringLiteral("/proc/self/fd/0")}, {}, 5);
    QCOMPARE(out.stdOut.trimmed(), QStringLiteral("/dev/null"));
}

void TestShell::lastLine_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("last");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank lines only") << "\n  \n\t\n"
                                      << "";
    QTest::newRow("trimmed, blank lines skipped") << "a\n\n  b  \n\n"
                                                  << "b";
    QTest::newRow("number with LF") << "1234\n"
                                    << "1234";
    // CR LF counts as one unit that neither splits nor trims, so the text comes back whole. A
    // caller that parses a number must expect this from output with such line ends.
    QTest::newRow("CR LF stays attached") << "x\r\n"
                                          << "x\r\n";
    QTest::newRow("CR LF lines form one piece") << "12\r\n34\r\n"
                                                << "12\r\n34\r\n";
    QTest::newRow("lone CR is not a line end") << "a\rb\n"
                                               << "a\rb";
    QTest::newRow("ideographic space trimmed") << "x\n\u3000y\u3000\n"
                                               << "y";
}

// Out is filled by hand, and only stdOut is set, so the result depends on that text alone.
void TestShell::lastLine() {
    QFETCH(QString, output);
    QFETCH(QString, last);
    Shell::Out out;
    out.stdOut = output;
    QCOMPARE(out.lastLine(), last);
}

ORVANE_TEST_MAIN(TestShell)
#include "tst_shell.moc"
