/*
 * Renders symbols into images and measures their pixels, to check colour, strength and size, and
 * checks that an unknown name draws nothing and warns. inkOf boils an image down to a few figures,
 * which the tests compare with the tint they asked for. A warning that a test expects has to be
 * announced before the call that causes it.
 */
#include <QApplication>

#include "TestMain.h"
#include "WidgetTesting.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Symbols.h"
#include "ui/common/Theme.h"

#include <QImage>
#include <QPainter>

namespace {

struct Ink {
    int maxAlpha = 0;
    int inked = 0; // pixels with any alpha
    // Colour of the pixel with the highest alpha, not of the one with the lowest brightness. It
    // stays invalid for a fully transparent image.
    QColor darkest;
};

Ink inkOf(const QImage& image) {
    Ink ink;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = argb.pixelColor(x, y);
            if (c.alpha() > 0)
                ++ink.inked;
            // The strict comparison keeps the first of equally strong pixels. Sampling the
            // strongest one avoids soft edges, where low alpha leaves the colour imprecise.
            if (c.alpha() > ink.maxAlpha) {
                ink.maxAlpha = c.alpha();
                ink.darkest = c;
            }
        }
    }
    return ink;
}

} // namespace

class TestSymbols : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { WidgetTesting::failOnUnknownSymbols(); }

    void everyNameOfTheTableDrawsInItsTint_data();
    void everyNameOfTheTableDrawsInItsTint();
    void fadedThemeIconsDrawAtTheTintsStrength();
    void iconFollowsTheButtonState();
    void unknownNameDrawsNothingAndWarns();
    void widgetsWarnWhenGivenAnUnknownName_data();
    void widgetsWarnWhenGivenAnUnknownName();
};

void TestSymbols::everyNameOfTheTableDrawsInItsTint_data() {
    QTest::addColumn<QString>("name");
    const QStringList names = Symbols::names();
    // With no names there would be nothing to draw and nothing to fail, so an empty table counts
    // as a failure itself.
    QVERIFY(!names.isEmpty());
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestSymbols::everyNameOfTheTableDrawsInItsTint() {
    QFETCH(QString, name);
    QVERIFY(Symbols::contains(name));
    const QColor tint = Theme::orange();
    // A size of 24 at a device pixel ratio of 2.0 gives 48 by 48 real pixels.
    const QPixmap pixmap = Symbols::pixmap(name, tint, 24, 2.0);
    QCOMPARE(pixmap.size(), QSize(48, 48));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    const Ink ink = inkOf(pixmap.toImage());
    // The integer division gives 2304 / 20 = 115, so at least 116 pixels, about a twentieth of the
    // area, must be touched.
    QVERIFY2(ink.inked > 48 * 48 / 20, "the symbol covers almost nothing");
    QCOMPARE(ink.maxAlpha, 255);
    QCOMPARE(ink.darkest.rgb(), tint.rgb());
}

void TestSymbols::fadedThemeIconsDrawAtTheTintsStrength() {
    // The theme draws "circle" at about a third of full strength.
    const Ink ink = inkOf(Symbols::pixmap("circle", Theme::secondary(), 17).toImage());
    // Only the tint's alpha may count: with the theme's own third multiplied in, the result would
    // fall far below it. The one step of slack allows for rounding in 8-bit alpha.
    QVERIFY(qAbs(ink.maxAlpha - Theme::secondary().alpha()) <= 1);
}

void TestSymbols::iconFollowsTheButtonState() {
    const QIcon icon = Symbols::icon("trash", Qt::white, Theme::tertiary());
    QVERIFY(!icon.isNull());
    const Ink normal = inkOf(icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage());
    const Ink disabled = inkOf(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage());
    QCOMPARE(normal.darkest.rgb(), QColor(Qt::white).rgb());
    QCOMPARE(normal.maxAlpha, 255);
    QCOMPARE(disabled.darkest.rgb(), Theme::tertiary().rgb());
    QVERIFY(qAbs(disabled.maxAlpha - Theme::tertiary().alpha()) <= 1);

    // Painting through a QPainter is a separate route from asking the icon for a pixmap, so it
    // gets a check of its own. The painter ends before the image is read.
    QImage painted(20, 20, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    QPainter painter(&painted);
    icon.paint(&painter, QRect(2, 2, 16, 16));
    painter.end();
    QVERIFY(inkOf(painted).inked > 0);
}

void TestSymbols::unknownNameDrawsNothingAndWarns() {
    QVERIFY(!Symbols::contains("no.such.symbol"));
    // One announced message covers both calls below, because only the first use of the name warns.
    QTest::ignoreMessage(QtWarningMsg, "Unknown symbol name \"no.such.symbol\"");
    QVERIFY(Symbols::pixmap("no.such.symbol", Qt::black, 16).isNull());
    QVERIFY(Symbols::icon("no.such.symbol", Qt::black).isNull());
}

// The screens' tests rely on this: a wrong name warns as soon as a widget gets
// it, whether or not the widget is ever painted.
void TestSymbols::widgetsWarnWhenGivenAnUnknownName_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("symbol view") << 0;
    QTest::newRow("symbol button") << 1;
    QTest::newRow("label with a symbol") << 2;
    QTest::newRow("button icon") << 3;
}

void TestSymbols::widgetsWarnWhenGivenAnUnknownName() {
    QFETCH(int, kind);
    // Each name warns once per process, so every row has its own.
    const QString name = QString("missing.%1").arg(kind);
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Unknown symbol name \"" + name + "\""));
    // The numbers match the rows of the data function. The widgets are temporaries that are
    // destroyed unshown, so the warning has to come from the constructor or from setSymbol.
    switch (kind) {
    case 0:
        SymbolView(name, Qt::black, 16);
        break;
    case 1:
        SymbolButton(name, Qt::black, 16);
        break;
    case 2:
        ElidedLabel().setSymbol(name);
        break;
    default:
        Symbols::icon(name, Qt::black);
        break;
    }
}

ORVANE_TEST_GUI_MAIN(TestSymbols)
#include "tst_symbols.moc"
