/*
 * Checks by table how PrivacyRedactor shortens a single path and how it replaces home folders
 * inside running text. Each row carries its own home folder, which the test puts into HOME just
 * before the call. QtTest runs init and cleanup around each row, so the real HOME is saved and put
 * back between rows.
 */
#include "TestMain.h"

#include "ai/PrivacyRedactor.h"

// Each row names the home folder it runs with; HOME is set for the row only.
class TestPrivacyRedactor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void path_data();
    void path();
    void text_data();
    void text();

private:
    // Kept as raw bytes, so HOME goes back without passing through a text decoding.
    QByteArray m_home;
};

void TestPrivacyRedactor::init() {
    m_home = qgetenv("HOME");
}

void TestPrivacyRedactor::cleanup() {
    qputenv("HOME", m_home);
}

// The rows fix these rules: home becomes ~, empty parts between slashes vanish, up to three
// further parts are shown whole, and a longer path keeps its first part and its last two around an
// ellipsis.
void TestPrivacyRedactor::path_data() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    const QString me = QStringLiteral("/Users/me");
    QTest::newRow("home") << me << "/Users/me"
                          << "~";
    QTest::newRow("home with trailing slash") << me << "/Users/me/"
                                              << "~";
    QTest::newRow("three below home") << me << "/Users/me/Projects/a/b"
                                      << "~/Projects/a/b";
    // Projects, a, b and c are four parts below home, so a gives way to the ellipsis.
    QTest::newRow("four below home") << me << "/Users/me/Projects/a/b/c"
                                     << "~/Projects/…/b/c";
    QTest::newRow("outside, three") << me << "/Volumes/Ext/photos"
                                    << "Volumes/Ext/photos";
    // Outside home the leading slash is lost and the first folder counts as a part: Volumes, Ext,
    // a and b are four, so Ext is dropped.
    QTest::newRow("outside, four") << me << "/Volumes/Ext/a/b"
                                   << "Volumes/…/a/b";
    QTest::newRow("white space only") << me << " \n\t "
                                      << "";
    QTest::newRow("padded") << me << "  /Users/me/Documents\n"
                            << "~/Documents";
    QTest::newRow("doubled slashes") << me << "/Users/me//a///b"
                                     << "~/a/b";
    QTest::newRow("root") << me << "/"
                          << "";
    // Home must match a whole folder name; a plain prefix test would turn this into "~g/a".
    QTest::newRow("longer name is not home") << me << "/Users/meg/a"
                                             << "Users/meg/a";
    QTest::newRow("linux home") << "/home/al"
                                << "/home/al/src/x"
                                << "~/src/x";
}

void TestPrivacyRedactor::path() {
    QFETCH(QString, home);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // path() takes no home argument, so the row's home reaches it through the environment.
    qputenv("HOME", home.toUtf8());
    QCOMPARE(PrivacyRedactor::path(path), expected);
}

void TestPrivacyRedactor::text_data() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString me = QStringLiteral("/Users/me");
    QTest::newRow("own home") << me << "see /Users/me/x"
                              << "see ~/x";
    QTest::newRow("another user") << me << "from /Users/someone/x"
                                  << "from ~/x";
    // Quotes and backquotes end a user name and must survive the replacement.
    QTest::newRow("name ends at quote") << me << R"(cd "/Users/bob" 'x' `/Users/eve`)"
                                        << R"(cd "~" 'x' `~`)";
    QTest::newRow("name ends at white space") << me << "/Users/bob\tand /Users/eve"
                                              << "~\tand ~";
    // Two homes joined by a slash give one ~, not "~/~/f".
    QTest::newRow("joined homes collapse") << me << "/Users/me//Users/me/f"
                                           << "~/f";
    QTest::newRow("home more than once") << me << "/Users/me:/Users/me"
                                         << "~:~";
    QTest::newRow("no path") << me << "纯文本 README"
                             << "纯文本 README";
    // The home folder is replaced only where its name ends.
    QTest::newRow("longer name") << "/srv/al"
                                 << "/srv/alice/x"
                                 << "/srv/alice/x";
    // A full stop followed by more characters belongs to the name, so /srv/al.old is another
    // folder. In the next row the full stop ends the text, and home is replaced before it.
    QTest::newRow("name with suffix") << "/srv/al"
                                      << "/srv/al.old/x"
                                      << "/srv/al.old/x";
    QTest::newRow("full stop after home") << "/srv/al"
                                          << "in /srv/al."
                                          << "in ~.";
    QTest::newRow("home then slash") << "/srv/al"
                                     << "/srv/al/x /srv/al"
                                     << "~/x ~";
    // Folders under /home are replaced for other users too, even though HOME lies elsewhere.
    QTest::newRow("linux user homes") << "/srv/al"
                                      << "/home/alice/x and /home/bob"
                                      << "~/x and ~";
    // Replacing the shorter home inside the longer one would leave "~ice/b"; both names have to be
    // matched whole.
    QTest::newRow("linux home prefix of another") << "/home/al"
                                                  << "/home/al/a /home/alice/b"
                                                  << "~/a ~/b";
    // With / as home, a plain replacement would turn each slash into ~.
    QTest::newRow("root as home leaves slashes") << "/"
                                                 << "/etc/hosts"
                                                 << "/etc/hosts";
}

void TestPrivacyRedactor::text() {
    QFETCH(QString, home);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    qputenv("HOME", home.toUtf8());
    QCOMPARE(PrivacyRedactor::text(text), expected);
}

ORVANE_TEST_MAIN(TestPrivacyRedactor)
#include "tst_privacyredactor.moc"
