/*
 * Checks the platform helpers for text, sizes, dates, JSON and file saving, with tables of input
 * and expected results. A slot ending in _data fills a table, and Qt Test then runs the slot of
 * the same name once per row, where QFETCH reads the columns by name and type. The tests that cut
 * text share verifyCutsBetween, which takes a list of characters and demands that the joined text
 * falls apart into that same list. The save test builds its obstacles on the real file system, so
 * some of its rows skip where a mount or a permission cannot be had.
 */
#include "TestMain.h"
#include "TmpfsMount.h"

#include "platform/AppPaths.h"
#include "platform/ByteFormat.h"
#include "platform/CharacterTally.h"
#include "platform/Clock.h"
#include "platform/ReplaceFile.h"
#include "platform/NativeNames.h"
#include "platform/OrderedJson.h"
#include "platform/PathText.h"
#include "platform/TextUnits.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

// Qt Test finds the tests through the private slots. A table slot must keep the exact name of its
// test plus _data, or the test runs without its rows and QFETCH finds no data.
class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byteFormat_data();
    void byteFormat();
    void characterCount_data();
    void characterCount();
    void leftCharacters_data();
    void leftCharacters();
    void rightCharacters_data();
    void rightCharacters();
    void cutsKeepCharactersWhole_data();
    void cutsKeepCharactersWhole();
    void cutsFollowUnicodeBreakTest_data();
    void cutsFollowUnicodeBreakTest();
    void tallyFollowsGrowingText_data();
    void tallyFollowsGrowingText();
    void strictUtf8_data();
    void strictUtf8();
    void streamDecoderCarriesSplitCharacter();
    void namesThatSurviveText_data();
    void namesThatSurviveText();
    void appFolderFollowsDataHome();
    void wholeDays_data();
    void wholeDays();
    void orderedJsonKeepsKeyOrder();
    void lastComponent_data();
    void lastComponent();
    void failedSaveIsToldInChinese_data();
    void failedSaveIsToldInChinese();
};

void TestPlatform::byteFormat_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    // Zero has a wording of its own, with a Chinese numeral and KB, although one byte already
    // reads in bytes.
    QTest::newRow("zero") << qint64(0) << "零 KB";
    QTest::newRow("one byte") << qint64(1) << "1 byte";
    QTest::newRow("two bytes") << qint64(2) << "2 bytes";
    QTest::newRow("999 bytes") << qint64(999) << "999 bytes";
    QTest::newRow("1000 is a KB") << qint64(1000) << "1 KB";
    QTest::newRow("KB has no decimals") << qint64(1499) << "1 KB";
    QTest::newRow("KB rounds half up") << qint64(1500) << "2 KB";
    QTest::newRow("999 KB") << qint64(999'499) << "999 KB";
    QTest::newRow("rounds to 1000 KB moves on") << qint64(999'500) << "1 MB";
    QTest::newRow("MB one decimal") << qint64(1'500'000) << "1.5 MB";
    QTest::newRow("MB trailing zero dropped") << qint64(2'000'000) << "2 MB";
    QTest::newRow("MB rounds") << qint64(1'260'000) << "1.3 MB";
    QTest::newRow("rounds to 1000 MB moves on") << qint64(999'950'000) << "1 GB";
    QTest::newRow("GB two decimals") << qint64(1'234'567'890) << "1.23 GB";
    QTest::newRow("GB one trailing zero") << qint64(1'500'000'000) << "1.5 GB";
    // A binary size shown in decimal units: 50 * 1'048'576 is 52'428'800 bytes, which is 52.4 MB
    // and not 50.
    QTest::newRow("50 MiB") << qint64(52'428'800) << "52.4 MB";
    QTest::newRow("3 GiB") << qint64(3'221'225'472) << "3.22 GB";
    QTest::newRow("TB") << qint64(2'500'000'000'000) << "2.5 TB";
    // The sign is carried over and the magnitude picks the unit, so a negative size does not fall
    // into the bytes range for being less than 1000.
    QTest::newRow("negative") << qint64(-1'500'000) << "-1.5 MB";
}

void TestPlatform::byteFormat() {
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ByteFormat::fileStyle(bytes), expected);
}

// A character here is what a reader sees as one, not a QChar. The family emoji is three emoji held
// together by two joiners, 3 * 2 + 2 = 8 UTF-16 units, and counts as 1.
void TestPlatform::characterCount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
    QTest::newRow("chinese") << QStringLiteral("缓存目录") << qsizetype(4);
    QTest::newRow("emoji outside BMP") << QStringLiteral("a😀b") << qsizetype(3);
    QTest::newRow("family emoji") << QStringLiteral("👨‍👩‍👧") << qsizetype(1);
    QTest::newRow("combining accent") << QStringLiteral("e\u0301") << qsizetype(1);
    // A flag is a pair of regional indicators, each a surrogate pair, so this text has 5 UTF-16
    // units and 2 characters.
    QTest::newRow("flag") << QStringLiteral("🇨🇳x") << qsizetype(2);
    QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << qsizetype(3);
    QTest::newRow("Devanagari, blank, toned emoji")
        << QStringLiteral("क 👍🏽") << qsizetype(3);
    QTest::newRow("family, blank, Devanagari")
        << QStringLiteral("👨‍👩‍👧 क") << qsizetype(3);
    QTest::newRow("pointing finger, flag") << QStringLiteral("☝🇳🇸") << qsizetype(2);
}

void TestPlatform::characterCount() {
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(TextUnits::characterCount(text), count);
}

// The count is in characters, so two of the three emoji are 4 UTF-16 units. A count beyond the end
// gives the whole text, without padding or error.
void TestPlatform::leftCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shorter than count") << QStringLiteral("ab") << qsizetype(5) << "ab";
    QTest::newRow("zero") << QStringLiteral("ab") << qsizetype(0) << "";
    QTest::newRow("emoji kept whole") << QStringLiteral("😀😀😀") << qsizetype(2) << "😀😀";
    QTest::newRow("accent kept with letter")
        << QStringLiteral("e\u0301f") << qsizetype(1) << QStringLiteral("e\u0301");
    QTest::newRow("family emoji not split") << QStringLiteral("👨‍👩‍👧z") << qsizetype(1)
                                            << QStringLiteral("👨‍👩‍👧");
}

void TestPlatform::leftCharacters() {
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(QString, expected);
    QCOMPARE(TextUnits::leftCharacters(text, count), expected);
}

// Mirrors the table for the left side, but a cut from the end meets the trailing part of a
// character first. Taking one from the toned thumbs must go back over the tone to its base, 4
// UTF-16 units, and not return the bare tone.
void TestPlatform::rightCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shorter than count") << QStringLiteral("ab") << qsizetype(5) << "ab";
    QTest::newRow("exactly count") << QStringLiteral("abc") << qsizetype(3) << "abc";
    QTest::newRow("zero") << QStringLiteral("ab") << qsizetype(0) << "";
    QTest::newRow("empty") << QString() << qsizetype(2) << "";
    QTest::newRow("skin tone kept with emoji")
        << QStringLiteral("a👍🏽👍🏽") << qsizetype(1) << QStringLiteral("👍🏽");
    QTest::newRow("family emoji not split") << QStringLiteral("z👨‍👩‍👧") << qsizetype(1)
                                            << QStringLiteral("👨‍👩‍👧");
}

void TestPlatform::rightCharacters() {
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(QString, expected);
    QCOMPARE(TextUnits::rightCharacters(text, count), expected);
}

// Each row lists the characters, and the test joins them. The list is thus both the input and the
// expected result, and an entry must be exactly one character, or the row fails.
void TestPlatform::cutsKeepCharactersWhole_data() {
    QTest::addColumn<QStringList>("characters");
    // Letters of scripts with shaping rules of their own next to emoji sequences
    // and line ends: no cut may part either.
    const QList<std::pair<const char*, QString>> scripts = {
        {"Devanagari", QStringLiteral("क")}, {"Bengali", QStringLiteral("ক")},
        {"Tamil", QStringLiteral("த")},      {"Thai", QStringLiteral("ก")},
        {"Khmer", QStringLiteral("ក")},      {"Malayalam", QStringLiteral("ക")},
    };
    const QList<std::pair<const char*, QString>> sequences = {
        {"emoji", QStringLiteral("😀")},
        {"toned emoji", QStringLiteral("👍🏽")},
        {"family", QStringLiteral("👨‍👩‍👧")},
        {"flag", QStringLiteral("🇳🇸")},
    };
    const QString crLf = QStringLiteral("\r\n");
    const QString blank = QStringLiteral(" ");
    // Seven rows for each of the 6 * 4 pairs and two more per script make 180 rows. The orders
    // differ because a break is decided by what stands on both sides of it: letter before emoji
    // does not cover emoji before letter.
    for (const auto& [script, letter] : scripts) {
        for (const auto& [name, emoji] : sequences) {
            QTest::addRow("%s then %s", script, name) << QStringList{letter, emoji};
            QTest::addRow("%s then %s", name, script) << QStringList{emoji, letter};
            QTest::addRow("%s between %s", name, script) << QStringList{letter, emoji, letter};
            QTest::addRow("%s then two %s", script, name) << QStringList{letter, emoji, emoji};
            QTest::addRow("%s, blank, %s", script, name) << QStringList{letter, blank, emoji};
            QTest::addRow("%s, blank, %s", name, script) << QStringList{emoji, blank, letter};
            QTest::addRow("%s, CR LF, %s", script, name) << QStringList{letter, crLf, emoji};
        }
        QTest::addRow("CR LF between %s", script) << QStringList{letter, crLf, letter};
        QTest::addRow("CR LF before %s", script) << QStringList{crLf, letter};
    }
    QTest::newRow("emoji next to Latin") << QStringList{"a", "😀"};
    QTest::newRow("pointing finger, flag") << QStringList{"☝", "🇳🇸"};
    // Regional indicators pair up from the start of their run, so the third stays alone. A cut
    // from the right must know how many precede it: the last character is the lone one, not a flag
    // made of the last two.
    QTest::newRow("three regional indicators") << QStringList{"🇨🇳", "🇺"};
    // Conjuncts (consonants joined by a virama) are one character to ICU.
    QTest::newRow("Devanagari conjunct") << QStringList{"क्ष", "a"};
    // The last entry is one character made of four code points: a consonant, a virama, a second
    // consonant and a vowel sign.
    QTest::newRow("Devanagari word") << QStringList{"न", "म", "स्ते"};
    QTest::newRow("Devanagari word, toned emoji") << QStringList{"न", "म", "स्ते", "👍🏽"};
}

namespace {

// `characters` joined are cut, walked and counted as exactly those characters.
void verifyCutsBetween(const QStringList& characters) {
    // QCOMPARE leaves only the function it stands in when it fails. The callers therefore make
    // this their last step, since anything after the call would still run.
    const QString text = characters.join(QString());
    const qsizetype count = characters.size();
    QCOMPARE(TextUnits::characterCount(text), count);
    QStringList walked;
    // The view is turned into a string of its own for the list, and returning true keeps the walk
    // going, as the comparison needs every character up to the end.
    TextUnits::forEachCharacter(text, [&](QStringView character) {
        walked << character.toString();
        return true;
    });
    QCOMPARE(walked, characters);

    // Runs one past the count to cover asking for more than there is. With 3 characters, n = 4 is
    // clamped to 3 and both sides must give the whole text; n = 0 must give an empty text on both
    // sides.
    for (qsizetype n = 0; n <= count + 1; ++n) {
        const QString left = TextUnits::leftCharacters(text, n);
        const QString right = TextUnits::rightCharacters(text, n);
        const qsizetype expected = std::min(n, count);
        QCOMPARE(left, characters.mid(0, expected).join(QString()));
        QCOMPARE(right, characters.mid(count - expected).join(QString()));
        // A piece is counted again by itself, since a cut must leave the same characters when its
        // old neighbours are gone.
        QCOMPARE(TextUnits::characterCount(left), expected);
        QCOMPARE(TextUnits::characterCount(right), expected);
    }
}

// The Unicode Character Database's own cases, as Debian ships them for the
// Unicode version of its ICU: lines such as "÷ 0020 × 0308 ÷ 0020 ÷", with "÷"
// where a character ends and "×" where it goes on.
const char* const kGraphemeBreakTest = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// Turns a line into its characters. For "÷ 0020 × 0308 ÷ 0020 ÷" the first sign closes nothing,
// 0020 and 0308 gather in current, the next sign stores them as one character, and the last stores
// the second blank: two characters. An empty list means that the line did not parse.
QStringList charactersOfBreakTestLine(const QString& line) {
    QStringList characters;
    QString current;
    const QStringList tokens =
        line.section(QLatin1Char('#'), 0, 0)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        if (token == QStringLiteral("÷")) {
            // The sign that opens a line has nothing before it, and storing that would put an
            // empty character at the front of the list.
            if (!current.isEmpty())
                characters << current;
            current.clear();
        } else if (token != QStringLiteral("×")) {
            bool ok = false;
            // toUInt gives 0 on failure, which is also a valid code point, so ok decides. One bad
            // token discards the whole line, not just its own character.
            const char32_t codePoint = token.toUInt(&ok, 16);
            if (!ok)
                return {};
            // A code point above FFFF becomes two UTF-16 units here, which a single QChar could
            // not hold.
            current += QString::fromUcs4(&codePoint, 1);
        }
    }
    // A complete line ends with a break sign, which empties current. Anything left over means that
    // the line was cut short, so its characters are not used.
    return current.isEmpty() ? characters : QStringList();
}

} // namespace

void TestPlatform::cutsKeepCharactersWhole() {
    QFETCH(QStringList, characters);
    verifyCutsBetween(characters);
}

// A row without characters stands for a file or line that could not be read.
void TestPlatform::cutsFollowUnicodeBreakTest_data() {
    QTest::addColumn<QStringList>("characters");
    QFile file(QString::fromLatin1(kGraphemeBreakTest));
    // The path and the error go into the row's name, so a failing run tells which file was wanted
    // and why it did not open.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTest::addRow("%s: %s", kGraphemeBreakTest, qPrintable(file.errorString()))
            << QStringList();
        return;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Counted before comments and blank lines are skipped, so that the number in a row's name
        // is the line's place in the file.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QTest::addRow("line %d: %s", lineNumber,
                      qPrintable(line.section(QLatin1Char('#'), 0, 0).trimmed()))
            << charactersOfBreakTestLine(line);
    }
}

void TestPlatform::cutsFollowUnicodeBreakTest() {
    QFETCH(QStringList, characters);
    // This has to come before the cuts are checked: an empty list joins to an empty text of 0
    // characters, and verifyCutsBetween would find nothing wrong with it.
    QVERIFY2(!characters.isEmpty(), "unreadable; the unicode-data package ships the file");
    verifyCutsBetween(characters);
}

// The rows are texts whose last character can still change when more arrives: a mark joins its
// letter, an LF its CR, a second regional indicator the first.
void TestPlatform::tallyFollowsGrowingText_data() {
    QTest::addColumn<QString>("text");
    const QString marks(100, QChar(0x0301));
    const QString family = QStringLiteral("👨‍👩‍👧");
    QTest::newRow("file name") << QStringLiteral("photos/2023/a b.jpg");
    QTest::newRow("chinese") << QStringLiteral("中文日志：准备就绪");
    QTest::newRow("skin tones") << QStringLiteral("a👍🏽👍🏽z");
    QTest::newRow("family emoji") << family + family + QStringLiteral("x");
    // The letter ends the run of indicators, so the last one cannot pair with the one before the
    // letter. That makes 5 characters: two flags, a lone indicator, x and another lone indicator.
    QTest::newRow("flags and a lone regional indicator") << QStringLiteral("🇨🇳🇯🇵🇺x🇸");
    QTest::newRow("combining accents") << QStringLiteral("e\u0301\u0302xe\u0301");
    QTest::newRow("a letter with marks beyond the context")
        << QStringLiteral("a") + marks + QStringLiteral("b") + marks.left(40) + family;
    // Seven characters: a, CR LF, b, CR, CR LF, CR, c. A CR that ends a piece may or may not be
    // half of a pair, which only the next piece shows.
    QTest::newRow("CR LF pairs and lone CRs") << QStringLiteral("a\r\nb\r\r\n\rc");
    QTest::newRow("Hangul jamo") << QStringLiteral("\u1100\u1161\u11a8\u1100\u1161x");
    QTest::newRow("Devanagari") << QStringLiteral("नमस्ते क्षि");
    QTest::newRow("long text, emoji at its end")
        << QString(100, 'x') + family + QStringLiteral("👍🏽");
}

// Counted piece by piece as it grows, a text has the characters it has when
// counted whole, however it grows.
void TestPlatform::tallyFollowsGrowingText() {
    QFETCH(QString, text);
    // A tally asked only whether a limit is passed counts less often.
    const qsizetype limit = TextUnits::characterCount(text) / 2;
    // Grows the text by the given steps and compares two tallies with a fresh count at every size.
    // It reports through its result because the QCOMPARE and QVERIFY macros return without a
    // value, which a function returning bool cannot do.
    const auto grownBy = [&](const QList<qsizetype>& steps) {
        CharacterTally tally;
        CharacterTally bounded;
        qsizetype size = 0;
        for (qsizetype step : steps) {
            // Steps count UTF-16 units, so a piece may end inside a surrogate pair; the fresh
            // count sees the same half. The last step may reach past the end and is clamped.
            size = std::min(text.size(), size + step);
            const QStringView grown = QStringView(text).first(size);
            const qsizetype expected = TextUnits::characterCount(grown.toString());
            const qsizetype counted = tally.count(grown);
            const bool passed = bounded.exceeds(grown, limit);
            if (counted != expected || passed != (expected > limit)) {
                qWarning() << "at" << size << "of" << text << "counted" << counted << "not"
                           << expected << "or the limit" << limit << (passed ? "" : "not")
                           << "passed";
                return false;
            }
        }
        return true;
    };
    // The extra step covers the remainder: 10 units by 3 give 4 steps, ending at 3, 6, 9 and 10.
    // When the size divides evenly, the last step adds nothing, and the tally must repeat its
    // answer for an unchanged text.
    for (const qsizetype step : {1, 2, 3, 7, 64})
        QVERIFY2(grownBy(QList<qsizetype>(text.size() / step + 1, step)),
                 qPrintable(QString::number(step)));
    // The fixed seed gives the same steps on each run, so a failure can be repeated.
    QRandomGenerator random(7031);
    for (int round = 0; round < 50; ++round) {
        QList<qsizetype> steps;
        // bounded(9) yields 0 to 8, so a step is 1 to 9 units. Being at least 1, it moves the
        // total on and the loop ends.
        for (qsizetype total = 0; total < text.size(); total += steps.last())
            steps << 1 + random.bounded(9);
        QVERIFY(grownBy(steps));
    }

    // After a reset the tally starts on a new text.
    CharacterTally tally;
    tally.count(QStringLiteral("一二三四"));
    tally.reset();
    QCOMPARE(tally.count(text), TextUnits::characterCount(text));
}

void TestPlatform::strictUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    // Empty input is valid and must yield a value holding an empty text; no value at all is kept
    // for bytes that are not UTF-8.
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("chinese") << QByteArray("\xe7\xbc\x93\xe5\xad\x98") << true
                             << QStringLiteral("缓存");
    QTest::newRow("latin1 byte") << QByteArray("caf\xe9") << false << QString();
    QTest::newRow("truncated sequence") << QByteArray("\xe7\xbc") << false << QString();
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false << QString();
    QTest::newRow("surrogate half") << QByteArray("\xed\xa0\x80") << false << QString();
}

void TestPlatform::strictUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const auto decoded = Utf8::decodeStrict(bytes);
    QCOMPARE(decoded.has_value(), valid);
    // The text column of an invalid row is a filler. Reading an optional without a value would be
    // undefined, so the comparison is made for valid rows alone.
    if (valid)
        QCOMPARE(*decoded, text);
}

// A name survives when bytes to text and back gives the same bytes.
void TestPlatform::namesThatSurviveText_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("survives");
    QTest::newRow("ASCII") << QByteArray("cache") << true;
    QTest::newRow("Chinese and emoji") << QStringLiteral("缓存 😀").toUtf8() << true;
    // The replacement character is valid when the name itself contains it. Looking for it in the
    // decoded text would therefore wrongly reject this name.
    QTest::newRow("U+FFFD written out") << QByteArray("cache\xef\xbf\xbd") << true;
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // gap, the c and a of the word would be read as part of the last byte.
    QTest::newRow("a byte-order mark first") << QByteArray("\xef\xbb\xbf"
                                                           "cache")
                                             << true;
    QTest::newRow("the last code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("a noncharacter") << QByteArray("\xef\xbf\xbe") << true;
    QTest::newRow("a stray byte") << QByteArray("cache\xff") << false;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << false;
    QTest::newRow("a character cut short") << QByteArray("cache\xe7\xbc") << false;
    QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf"
                                                     "b")
                                       << false;
    QTest::newRow("an encoded surrogate") << QByteArray("a\xed\xa0\x80") << false;
    QTest::newRow("beyond the last code point") << QByteArray("\xf4\x90\x80\x80") << false;
}

void TestPlatform::namesThatSurviveText() {
    QFETCH(QByteArray, name);
    QFETCH(bool, survives);
    QCOMPARE(NativeNames::survivesText(name), survives);
    if (survives)
        QCOMPARE(NativeNames::text(name).toUtf8(), name);
}

void TestPlatform::streamDecoderCarriesSplitCharacter() {
    // The text is 6 + 4 + 9 = 19 bytes, giving 20 cuts, with an empty piece at either end. At cut
    // 1 the first piece holds one byte of three, and the text only comes out right if the decoder
    // keeps that byte for the second call. Each cut gets a fresh decoder so that nothing carries
    // over.
    const QByteArray whole = QStringLiteral("归档 to 第二台").toUtf8();
    // Every split point, including ones inside a three-byte character.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        Utf8::StreamDecoder decoder;
        QString out = decoder.feed(whole.left(cut));
        out += decoder.feed(whole.mid(cut));
        QCOMPARE(out, QStringLiteral("归档 to 第二台"));
        QVERIFY(!decoder.hasError());
    }
}

void TestPlatform::appFolderFollowsDataHome() {
    const QString expected = TempHome::instance()->file(QStringLiteral(".local/share/Orvane"));
    QCOMPARE(AppPaths::appFolder(), expected);
    // Checked after appFolder has been called: callers may count on the folder existing once they
    // have its path.
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(AppPaths::appFile(QStringLiteral("targets.json")), expected + "/targets.json");
}

// Days are cut toward zero, so a minute short of a day is 0. Arguments in reverse order give a
// negative number, not its absolute value.
void TestPlatform::wholeDays_data() {
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<qint64>("days");
    const QDateTime base(QDate(2026, 3, 10), QTime(12, 0));
    QTest::newRow("same instant") << base << base << qint64(0);
    QTest::newRow("23 hours") << base << base.addSecs(23 * 3600) << qint64(0);
    QTest::newRow("one day") << base << base.addDays(1) << qint64(1);
    QTest::newRow("one day less a minute") << base << base.addDays(1).addSecs(-60) << qint64(0);
    QTest::newRow("400 days") << base << base.addDays(400) << qint64(400);
    QTest::newRow("future") << base.addDays(3) << base << qint64(-3);
}

void TestPlatform::wholeDays() {
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(qint64, days);
    QCOMPARE(Clock::wholeDaysBetween(from, to), days);
}

void TestPlatform::orderedJsonKeepsKeyOrder() {
    const QByteArray json = OrderedJson::object({{QStringLiteral("z"), 1},
                                                 {QStringLiteral("a"), QStringLiteral("\"x\"")},
                                                 {QStringLiteral("m"), true}});
    // Compared as bytes because parsing would lose what is tested: QJsonObject sorts its keys and
    // would turn z, a, m into a, m, z. The quotes inside the value must come out escaped.
    QCOMPARE(json, QByteArray("{\"z\":1,\"a\":\"\\\"x\\\"\",\"m\":true}"));
    QVERIFY(QJsonDocument::fromJson(OrderedJson::array({json, json})).isArray());
}

// Slashes at the end are ignored, but a path of nothing but slashes is the root and gives a single
// one. An empty path stays empty and does not become the root.
void TestPlatform::lastComponent_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "/home/me/a b.dmg"
                          << "a b.dmg";
    QTest::newRow("trailing slashes") << "/Volumes/Disk//"
                                      << "Disk";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("root doubled") << "//"
                                  << "/";
    QTest::newRow("relative") << "名字"
                              << "名字";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPlatform::lastComponent() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(PathText::lastComponent(path), expected);
}

// The place selects the obstacle that the test sets up. Where the folder is a temporary one or a
// mount, its name is known only at run time, hence the placeholder.
void TestPlatform::failedSaveIsToldInChinese_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("expected"); // %1: the folder's name
    QTest::newRow("folder missing") << "missing"
                                    << "文件夹“没有的目录”不存在。";
    QTest::newRow("a file for a folder") << "file"
                                         << "“笔记.txt”不是文件夹。";
    QTest::newRow("a folder of that name") << "folder"
                                           << "“诊断.txt”是一个文件夹。";
    QTest::newRow("a FIFO of that name") << "fifo"
                                         << "“诊断.txt”不是普通文件。";
    QTest::newRow("read-only disk") << "read-only"
                                    << "“%1”所在的磁盘是只读的。";
    QTest::newRow("full disk") << "full"
                               << "写入文件时出错，磁盘可能已满。";
    QTest::newRow("folder not writable") << "locked"
                                         << "没有权限把文件存到文件夹“%1”里。";
}

void TestPlatform::failedSaveIsToldInChinese() {
    QFETCH(QString, place);
    QFETCH(QString, expected);
    // Locals are destroyed in reverse order, so disk goes before the directory whose path it was
    // given. Keep home declared first.
    QTemporaryDir home;
    QString folder = home.path();
    TmpfsMount disk(home.path());
    if (place == "missing") {
        folder = home.filePath("没有的目录");
    } else if (place == "file") {
        QFile file(home.filePath("笔记.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = file.fileName();
    } else if (place == "folder") {
        QVERIFY(QDir(folder).mkdir("诊断.txt"));
    } else if (place == "fifo") {
        // The call takes a path in the file system's own encoding, hence encodeName. Opening a
        // FIFO for writing normally waits for a reader, and there is none here, so a save that did
        // not look at the file type first could hang.
        QCOMPARE(::mkfifo(QFile::encodeName(home.filePath("诊断.txt")).constData(), 0600), 0);
    } else if (place == "read-only" || place == "full") {
        // The write below is 1 MiB, 16 times the 64 KiB asked for here, so the full row runs out
        // of space part way. Where mounting is not possible, the row is skipped, not failed.
        if (!disk.mount(QStringLiteral("64k"), place == "read-only"))
            QSKIP(qPrintable(disk.reason()));
        folder = disk.path();
    } else if (place == "locked") {
        // Without write permission the folder can still be listed and entered, but no file can be
        // created in it. Root is not bound by this, so the result is checked before the row relies
        // on it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (QFileInfo(folder).isWritable())
            QSKIP("root may write into any folder");
    }

    const QString path = folder + "/诊断.txt";
    const ReplaceFile::Result saved =
        ReplaceFile::write(path, QByteArray(1024 * 1024, 'x'), ReplaceFile::Links::followed);
    QVERIFY(!saved);
    // The replacement changes only the rows that contain the placeholder; the others are compared
    // as they stand in the table.
    QCOMPARE(saved.error, expected.replace("%1", QFileInfo(folder).fileName()));
    // Gives back the write permission that the locked row took away, since deleting entries needs
    // it and home removes its directory when it goes out of scope.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The class with Q_OBJECT lives in a source file, so the generated moc code has to be included
// here, below the full class definition.
ORVANE_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
