/*
 * Checks how DebugFlags decides on a debug page and three switches from arguments, environment
 * variables and stored defaults, asked in that order. The table tests pass the first two in a
 * Sources value and write the third to UserDefaults, whose keys are cleared before each row. A
 * source without a recognised value leaves the decision to the next one. The last test passes no
 * Sources, so the functions read the running process instead.
 */
#include "TestMain.h"

#include "app/DebugFlags.h"
#include "platform/UserDefaults.h"

using DebugFlags::Sources;

namespace {

// Holds each key that the tests here store. A new one has to be added, or its value would leak
// into later rows.
const QStringList kKeys{"debugPage", "debugWizard", "debugScrollBottom", "debugAbout"};

// Puts a program name ahead of the arguments, as in a real command line. Each pair is split at its
// first equals sign, so "OV_PAGE=" becomes a variable that is set but empty.
Sources sources(const QStringList& arguments, const QStringList& environment) {
    Sources out{QStringList{QStringLiteral("orvane")} + arguments, {}};
    for (const QString& pair : environment)
        out.environment.insert(pair.section(QLatin1Char('='), 0, 0),
                               pair.section(QLatin1Char('='), 1));
    return out;
}

} // namespace

class TestDebugFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row, so a row with nothing stored really starts without
    // a value.
    void init() {
        for (const QString& key : kKeys)
            UserDefaults::remove(key);
    }

    void page_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("page"); // invalid: no page

        const QVariant none;
        QTest::newRow("nothing") << QStringList() << QStringList() << none << none;
        // All three sources hold different values, so the result shows that the argument wins over
        // the other two.
        QTest::newRow("argument") << QStringList{"--page=settings"} << QStringList{"OV_PAGE=clean"}
                                  << QVariant("archive") << QVariant("settings");
        // The argument is recognised only with the value "settings", although the environment
        // accepts "clean". An unrecognised one counts as absent.
        QTest::newRow("other page argument not recognised")
            << QStringList{"--page=clean"} << QStringList() << none << none;
        QTest::newRow("other page argument, default decides")
            << QStringList{"--page=clean"} << QStringList() << QVariant("settings")
            << QVariant("settings");
        // One has text after the expected argument and the other has text before it, which rules
        // out matching by prefix or by substring.
        QTest::newRow("argument must be whole")
            << QStringList{"--page=settings2", "x--page=settings"} << QStringList() << none << none;
        QTest::newRow("environment") << QStringList() << QStringList{"OV_PAGE=clean"}
                                     << QVariant("settings") << QVariant("clean");
        // A variable that is set but empty still decides: the result is an empty string, not the
        // absence of a page, and the stored default is not consulted.
        QTest::newRow("empty environment value wins")
            << QStringList() << QStringList{"OV_PAGE="} << QVariant("settings") << QVariant("");
        QTest::newRow("default") << QStringList() << QStringList() << QVariant("archive")
                                 << QVariant("archive");
    }
    void page() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, page);
        if (stored.isValid())
            UserDefaults::setValue(QStringLiteral("debugPage"), stored);
        const std::optional<QString> read = DebugFlags::page(sources(arguments, environment));
        // Compared first, because a mismatch ends the test here and the optional is dereferenced
        // below only when it holds a value.
        QCOMPARE(read.has_value(), page.isValid());
        if (page.isValid())
            QCOMPARE(*read, page.toString());
    }

    // In the environment only "1" turns a switch on; "true" and "0" decide nothing and fall
    // through to the stored default. That default has to be a real Boolean: the text "1" stays
    // off, although QVariant's own conversion would read it as true.
    void switches_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("on");

        struct Switch {
            const char* name;
            const char* argument;
            const char* variable;
        };
        const QVariant none;
        // Every switch gets the same rows, so the three are held to the same rules.
        for (const Switch& s : {Switch{"wizard", "--wizard", "OV_WIZARD"},
                                Switch{"scrollBottom", "--scroll-bottom", "OV_SCROLL_BOTTOM"},
                                Switch{"aboutOnly", "--about", "OV_ABOUT"}}) {
            const QString arg = QLatin1String(s.argument);
            const QString var = QLatin1String(s.variable);
            // Returns the address because a plain auto return type would drop the reference from
            // newRow() and try to copy the row. The names come out as "wizard: off".
            const auto row = [&](const char* what) {
                return &QTest::newRow(qPrintable(
                    QStringLiteral("%1: %2").arg(QLatin1String(s.name), QLatin1String(what))));
            };
            *row("off") << s.name << QStringList() << QStringList() << none << false;
            *row("argument") << s.name << QStringList{arg} << QStringList() << QVariant(false)
                             << true;
            *row("argument with a value is not it")
                << s.name << QStringList{arg + "=1"} << QStringList() << none << false;
            *row("environment 1") << s.name << QStringList() << QStringList{var + "=1"}
                                  << QVariant(false) << true;
            *row("environment true alone")
                << s.name << QStringList() << QStringList{var + "=true"} << none << false;
            *row("environment true, default on")
                << s.name << QStringList() << QStringList{var + "=true"} << QVariant(true) << true;
            *row("environment 0 falls through")
                << s.name << QStringList() << QStringList{var + "=0"} << QVariant(true) << true;
            *row("default on") << s.name << QStringList() << QStringList() << QVariant(true)
                               << true;
            *row("default off") << s.name << QStringList() << QStringList() << QVariant(false)
                                << false;
            *row("stray text is no Boolean")
                << s.name << QStringList() << QStringList() << QVariant("yes") << false;
            *row("stray 1 is no Boolean")
                << s.name << QStringList() << QStringList() << QVariant("1") << false;
        }
    }
    void switches() {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QVariant, stored);
        QFETCH(bool, on);
        // The stored key is not always the switch's name with a prefix: "aboutOnly" is kept under
        // "debugAbout". The last branch takes any other name, so a further switch needs a branch
        // here and in the call below.
        const QString key = name == QLatin1String("wizard") ? QStringLiteral("debugWizard")
                            : name == QLatin1String("scrollBottom")
                                ? QStringLiteral("debugScrollBottom")
                                : QStringLiteral("debugAbout");
        if (stored.isValid())
            UserDefaults::setValue(key, stored);
        const Sources from = sources(arguments, environment);
        const bool read = name == QLatin1String("wizard")         ? DebugFlags::wizard(from)
                          : name == QLatin1String("scrollBottom") ? DebugFlags::scrollBottom(from)
                                                                  : DebugFlags::aboutOnly(from);
        QCOMPARE(read, on);
    }

    // The process's own sources: this test runs with none of the switches.
    void currentProcess() {
        // Setting and then unsetting the variable within one process shows that the environment is
        // read on each call and not remembered from the first. Unsetting it also keeps it from
        // affecting later code.
        qputenv("OV_ABOUT", "1");
        QVERIFY(DebugFlags::aboutOnly());
        qunsetenv("OV_ABOUT");
        QVERIFY(!DebugFlags::aboutOnly());
        QVERIFY(!DebugFlags::page());
    }
};

ORVANE_TEST_MAIN(TestDebugFlags)
#include "tst_debugflags.moc"
