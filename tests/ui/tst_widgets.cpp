/*
 * Tests how ElidedLabel lays out, cuts, shrinks and paints text, and when DeferredCall runs its
 * callback. Functions ending in _data fill a table, and Qt Test calls the function of the same
 * name once per row. Label widths come from the label's own font metrics or size hint, so the
 * tests don't depend on one font's pixel sizes. The DeferredCall tests need a running event loop,
 * which they turn themselves.
 */
#include <QApplication>

#include "TestMain.h"

#include "ui/common/DeferredCall.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Theme.h"

#include <QFontMetrics>

#include <memory>

class TestWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the labels are built with the theme
    // already applied.
    void initTestCase() { Theme::apply(*qApp); }

    void elidedLabel_data();
    void elidedLabel();
    void shrinksBeforeItCuts();
    void middleCutOnSeveralLines();
    void middleCutKeepsEmojiWhole();
    void underscoresAreDrawn_data();
    void underscoresAreDrawn();
    void deferredCallRunsOncePerTurn();
    void deferredCallDiesWithItsOwner();
};

void TestWidgets::elidedLabel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("widthInCharacters");
    QTest::addColumn<QStringList>("expected"); // "…" stands for any cut
    // The modes are stored as int to match the column type, since QFETCH needs the declared type;
    // elidedLabel() casts them back.
    const int right = Qt::ElideRight, middle = Qt::ElideMiddle;
    QTest::newRow("fits") << "短文本" << right << 1 << 20 << QStringList{"短文本"};
    // How many letters fit depends on the font, so just the first letter and the presence of a cut
    // are expected.
    QTest::newRow("cut at the end") << QString(40, 'a') << right << 1 << 10 << QStringList{"a…"};
    QTest::newRow("cut in the middle")
        << "/start/" + QString(60, 'x') + "/end" << middle << 1 << 20 << QStringList{"/s…d"};
    QTest::newRow("line feed on one line")
        << "上一行\n下一行" << right << 1 << 40 << QStringList{"上一行 下一行"};
    QTest::newRow("two lines, fits") << "一二三" << right << 2 << 20 << QStringList{"一二三"};
    // The first line must hold exactly ten characters at a width of ten; the rest overflows the
    // second line, which gets the cut.
    QTest::newRow("two lines, cut on the second") << QString(100, QChar(u'字')) << right << 2 << 10
                                                  << QStringList{QString(10, QChar(u'字')), "字…"};
    // The second line would fit by itself; it is cut because a third line of text is left over.
    QTest::newRow("line feed starts a line")
        << "第一行\n第二行\n第三行" << right << 2 << 40 << QStringList{"第一行", "第二行…"};
}

void TestWidgets::elidedLabel() {
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(int, lines);
    QFETCH(int, widthInCharacters);
    QFETCH(QStringList, expected);
    ElidedLabel label(text);
    label.setElideMode(Qt::TextElideMode(mode));
    label.setMaximumLineCount(lines);
    const QFontMetrics metrics(label.font());
    // One unit is the advance of a full-width character, so a row with 10 gives room for ten of
    // them.
    const int width = widthInCharacters * metrics.horizontalAdvance(QChar(u'字'));
    label.resize(width, label.heightForWidth(width));

    const QStringList shown = label.displayedLines();
    // The counts must agree first, because the loop uses the same index for both lists.
    QCOMPARE(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY(metrics.horizontalAdvance(shown[i]) <= width);
        const QString& want = expected[i];
        // Splits the expectation at the ellipsis: "/s…d" gives cut 2, so the line must start with
        // "/s" and end with "d". With nothing after the ellipsis, the end check accepts any text.
        const qsizetype cut = want.indexOf(QChar(0x2026));
        if (cut < 0) {
            QCOMPARE(shown[i], want);
            continue;
        }
        QVERIFY2(shown[i].contains(QChar(0x2026)), qPrintable(shown[i]));
        QVERIFY(shown[i].startsWith(want.left(cut)));
        QVERIFY(shown[i].endsWith(want.mid(cut + 1)));
    }
    // The height follows the lines shown, not the maximum: "一二三" with two lines allowed takes one
    // font height and no extra line spacing.
    if (lines > 1)
        QCOMPARE(label.heightForWidth(width),
                 metrics.height() + int(shown.size() - 1) * metrics.lineSpacing());
}

void TestWidgets::shrinksBeforeItCuts() {
    const QString text = QStringLiteral("24.67 GB");
    ElidedLabel label(text);
    label.setFont(Theme::font(17));
    // Text may shrink to 70% of its size, so 85% of the natural width is enough for the whole text
    // while 50% still forces a cut.
    label.setMinimumScaleFactor(0.7);
    const int natural = QFontMetrics(label.font()).horizontalAdvance(text);
    label.resize(int(natural * 0.85), label.sizeHint().height());
    QCOMPARE(label.displayedText(), text);
    label.resize(int(natural * 0.5), label.sizeHint().height());
    QVERIFY(label.displayedText().contains(QChar(0x2026)));

    // With shrinking ruled out, the same 85% width that held the whole text above must now cut it.
    label.setMinimumScaleFactor(1.0);
    label.resize(int(natural * 0.85), label.sizeHint().height());
    QVERIFY(label.displayedText().contains(QChar(0x2026)));
}

void TestWidgets::middleCutOnSeveralLines() {
    const QString path = QStringLiteral("/Volumes/QXShare/") + QString(300, QLatin1Char('x')) +
                         QStringLiteral("/2019 素材");
    ElidedLabel label(path);
    label.setElideMode(Qt::ElideMiddle);
    label.setMaximumLineCount(2);
    const int width = 30 * QFontMetrics(label.font()).horizontalAdvance(QLatin1Char('x'));
    label.resize(width, label.heightForWidth(width));
    const QStringList shown = label.displayedLines();
    QCOMPARE(shown.size(), 2);
    for (const QString& line : shown)
        QVERIFY(QFontMetrics(label.font()).horizontalAdvance(line) <= width);
    // Both ends stay; one cut in between, and the two lines are used up.
    const QString joined = shown.join(QString());
    QVERIFY2(joined.startsWith(QStringLiteral("/Volumes/QXShare/")), qPrintable(joined));
    QVERIFY2(joined.endsWith(QStringLiteral("/2019 素材")), qPrintable(joined));
    QCOMPARE(joined.count(QChar(0x2026)), 1);
    // Two lines have room for about 60 letters of x width, so a result that filled just one line
    // would fall short of this.
    QVERIFY(joined.size() > 40);

    // A text that fits on two lines is not cut.
    label.setText(QStringLiteral("/Volumes/QXShare/Archive"));
    // No resize follows setText(), so the new text alone has to renew the layout.
    QCOMPARE(label.displayedText(), QStringLiteral("/Volumes/QXShare/Archive"));
}

void TestWidgets::middleCutKeepsEmojiWhole() {
    // Next to Devanagari no cut may fall inside an emoji or between an emoji and
    // its skin tone; where the cut falls depends on the width, so a range of
    // widths is tried.
    const QString toned = QStringLiteral("👍🏽");
    const QString tone = QStringLiteral("🏽");
    QString text = QStringLiteral("/Volumes/");
    // Long enough to overflow three lines at the widest width tried, as each pass below expects a
    // cut.
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("क😀") + toned;
    text += QStringLiteral("/end");
    ElidedLabel label(text);
    label.setElideMode(Qt::ElideMiddle);
    const int unit = QFontMetrics(label.font()).horizontalAdvance(QLatin1Char('x'));
    for (int lines = 2; lines <= 3; ++lines) {
        label.setMaximumLineCount(lines);
        // Steps by single pixels so that the cut lands at many different places within the
        // repeated group.
        for (int width = 10 * unit; width <= 60 * unit; ++width) {
            label.resize(width, label.heightForWidth(width));
            const QString joined = label.displayedLines().join(QString());
            QVERIFY2(joined.contains(QChar(0x2026)), qPrintable(joined));
            // A split surrogate pair makes the UTF-16 invalid. A tone without its thumb breaks the
            // first count; a thumb without its tone breaks the second, where left(2) is the bare
            // thumb, one surrogate pair.
            QVERIFY2(
                joined.isValidUtf16() && joined.count(tone) == joined.count(toned) &&
                    joined.count(toned.left(2)) == joined.count(toned),
                qPrintable(QStringLiteral("%1 lines, %2 px: ").arg(lines).arg(width) + joined));
        }
    }
}

void TestWidgets::underscoresAreDrawn_data() {
    QTest::addColumn<int>("design");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pixelSize");
    const int mono = int(Theme::Design::monospaced), standard = int(Theme::Design::standard);
    for (int size : {9, 10, 11, 13}) {
        QTest::addRow("monospaced %d, one line", size) << mono << 1 << size;
        QTest::addRow("monospaced %d, two lines", size) << mono << 2 << size;
        QTest::addRow("standard %d", size) << standard << 1 << size;
    }
}

void TestWidgets::underscoresAreDrawn() {
    QFETCH(int, design);
    QFETCH(int, lines);
    QFETCH(int, pixelSize);
    // Paths such as "/tmp/ui_tst" must not lose their underscores to the label's edge.
    ElidedLabel label(QStringLiteral("___"));
    label.setMaximumLineCount(lines);
    Theme::setText(&label, Theme::font(pixelSize, QFont::Normal, Theme::Design(design)),
                   QColor(Qt::black));
    // The spare 10 pixels keep the text from being cut, since an ellipsis would count as ink too.
    const int width = label.sizeHint().width() + 10;
    // Uses the height the label itself asks for; a taller label could hide underscores lost at the
    // bottom edge.
    label.resize(width, lines > 1 ? label.heightForWidth(width) : label.sizeHint().height());
    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Counts pixels darker than grey 200, which includes softened glyph edges. The text is
    // underscores only, so ink can come from nothing else as long as the background is lighter
    // than that.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += qGray(image.pixel(x, y)) < 200;
    }
    QVERIFY(inked > 0);
}

void TestWidgets::deferredCallRunsOncePerTurn() {
    QObject owner;
    int runs = 0;
    // Declared before the object exists so that the callback can capture it by reference and find
    // the assigned pointer when it runs.
    DeferredCall* call = nullptr;
    call = new DeferredCall(
        [&] {
            ++runs;
            if (runs == 1)
                call->request(); // asked again while running: one more run, later
        },
        &owner);
    call->request();
    call->request();
    call->request();
    QCOMPARE(runs, 0);
    // Turns the event loop until both runs are done: one for the three requests together, one for
    // the request made inside the first run.
    QTRY_COMPARE(runs, 2);
    // One more pass gives an unwanted third run the chance to show up.
    QCoreApplication::processEvents();
    QCOMPARE(runs, 2);
    QVERIFY(!call->isPending());
}

void TestWidgets::deferredCallDiesWithItsOwner() {
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    auto* call = new DeferredCall([&] { ++runs; }, owner.get());
    call->request();
    // Destroys the owner while the request is still pending; call must not be used after this.
    owner.reset();
    // Keeps the event loop going long enough for a surviving request to fire and raise the count.
    QTest::qWait(20);
    QCOMPARE(runs, 0);
}

ORVANE_TEST_GUI_MAIN(TestWidgets)
#include "tst_widgets.moc"
