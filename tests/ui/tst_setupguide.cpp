/*
 * Checks the setup instructions that SetupGuide::guide builds for a backend kind: how many steps,
 * cautions and prerequisites there are, that ids are new on every call, and the exact text of
 * chosen commands. Each _data function fills a table, and the test of the same name fetches one
 * row at a time, so column names and types have to agree on both sides. The tests share no state,
 * since each asks for its own guide.
 */
#include "TestMain.h"

#include "ui/wizard/SetupGuide.h"

#include <QSet>

class TestSetupGuide : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guidePerKind_data();
    void guidePerKind();
    void freshIdsEveryTime();
    void commandsKeepTheirQuotesAndBackslashes_data();
    void commandsKeepTheirQuotesAndBackslashes();
};

void TestSetupGuide::guidePerKind_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<int>("steps");
    // The list is checked both ways: a step named here must have no command, and a step not named
    // must have one. For the NAS row, {1, 2, 3, 6} out of 6 leaves steps 4 and 5 with a command.
    QTest::addColumn<QList<int>>("withoutCommand"); // step numbers, from 1
    QTest::addColumn<QString>("timeEstimate");
    QTest::addColumn<int>("prerequisites");
    QTest::addColumn<int>("cautions");
    QTest::newRow("Mac") << BackendKind::macSSH << 6 << QList<int>{} << "约 3 分钟" << 3 << 2;
    QTest::newRow("Windows") << BackendKind::windowsSSH << 7 << QList<int>{} << "约 6 分钟" << 3
                             << 3;
    QTest::newRow("NAS") << BackendKind::nasSSH << 6 << QList<int>{1, 2, 3, 6} << "约 5 分钟" << 3
                         << 3;
    QTest::newRow("mounted disk") << BackendKind::mountedVolume << 4 << QList<int>{3, 4}
                                  << "约 1 分钟" << 2 << 3;
}

void TestSetupGuide::guidePerKind() {
    QFETCH(BackendKind, kind);
    QFETCH(int, steps);
    QFETCH(QList<int>, withoutCommand);
    QFETCH(QString, timeEstimate);
    QFETCH(int, prerequisites);
    QFETCH(int, cautions);
    const SetupGuide guide = SetupGuide::guide(kind);
    QCOMPARE(guide.kind, kind);
    QCOMPARE(guide.timeEstimate, timeEstimate);
    QVERIFY(!guide.headline.isEmpty());
    QCOMPARE(guide.prerequisites.size(), prerequisites);
    QCOMPARE(guide.cautions.size(), cautions);
    // This comes before the loop because the loop runs over whatever steps exist; an empty guide
    // would pass it without a single check.
    QCOMPARE(guide.steps.size(), steps);
    for (int i = 0; i < guide.steps.size(); ++i) {
        const SetupStep& step = guide.steps.at(i);
        // Each title carries its own number, in order.
        QVERIFY2(step.title.startsWith(QString::number(i + 1) + QStringLiteral(". ")),
                 qPrintable(step.title));
        QVERIFY(!step.detail.isEmpty());
        QCOMPARE(step.command.has_value(), !withoutCommand.contains(i + 1));
        if (step.command)
            QVERIFY(!step.command->isEmpty());
    }
}

void TestSetupGuide::freshIdsEveryTime() {
    for (BackendKind kind : BackendKinds::all()) {
        const SetupGuide first = SetupGuide::guide(kind);
        const SetupGuide second = SetupGuide::guide(kind);
        QVERIFY(first != second);
        QSet<QUuid> ids;
        for (int i = 0; i < first.steps.size(); ++i) {
            // A copy, so that its id can be overwritten. Once both ids are equal, the comparison
            // proves that the steps differ in nothing else.
            SetupStep a = first.steps.at(i);
            const SetupStep& b = second.steps.at(i);
            QVERIFY(a.id != b.id);
            ids << a.id << b.id;
            a.id = b.id;
            QCOMPARE(a, b);
        }
        // The set drops duplicates, so the full size means no id repeats within one guide or
        // between the two. Six steps must give 12 ids.
        QCOMPARE(ids.size(), 2 * first.steps.size());
    }
}

void TestSetupGuide::commandsKeepTheirQuotesAndBackslashes_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("command");
    QTest::addColumn<StepLocation>("location");
    // Written with ordinary escapes, so a slip in the raw literals shows.
    QTest::newRow("Mac key") << BackendKind::macSSH << 3
                             << "ls ~/.ssh/id_ed25519.pub || ssh-keygen -t ed25519 -N \"\""
                             << StepLocation::thisMac;
    QTest::newRow("Mac folder") << BackendKind::macSSH << 5
                                << "ssh kerro@192.168.10.50 'mkdir -p ~/Archive && echo ok'"
                                << StepLocation::thisMac;
    // Here \\\" stands for a backslash and a quote in the command. The text therefore ends in \""
    // where the first quote is escaped for the inner command and the second closes the outer
    // argument.
    QTest::newRow("Windows key")
        << BackendKind::windowsSSH << 5
        << "type $env:USERPROFILE\\.ssh\\id_ed25519.pub | ssh kerro@192.168.10.60 \"powershell -c "
           "\\\"Add-Content -Path \\$env:USERPROFILE\\.ssh\\authorized_keys -Value "
           "([Console]::In.ReadToEnd())\\\"\""
        << StepLocation::thisMac;
    QTest::newRow("Windows folder")
        << BackendKind::windowsSSH << 6 << "mkdir D:\\Archive" << StepLocation::target;
    QTest::newRow("NAS check")
        << BackendKind::nasSSH << 5
        << "ssh admin@192.168.10.20 'command -v rsync && touch /volume1/Archive/.ov-test && rm "
           "/volume1/Archive/.ov-test && echo ok'"
        << StepLocation::thisMac;
    QTest::newRow("mounted list") << BackendKind::mountedVolume << 2 << "ls /Volumes"
                                  << StepLocation::thisMac;
}

void TestSetupGuide::commandsKeepTheirQuotesAndBackslashes() {
    QFETCH(BackendKind, kind);
    QFETCH(int, step);
    QFETCH(QString, command);
    QFETCH(StepLocation, location);
    // Rows count steps from 1 like the titles do, so step 5 is read at index 4.
    const SetupStep s = SetupGuide::guide(kind).steps.at(step - 1);
    // Wrapping the expected text gives both sides the same type, and a step without a command
    // fails the comparison instead of being dereferenced.
    QCOMPARE(s.command, std::optional(command));
    QCOMPARE(s.location, location);
}

ORVANE_TEST_MAIN(TestSetupGuide)
#include "tst_setupguide.moc"
