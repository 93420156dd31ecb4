/*
 * Feeds rsync-style progress output to RsyncProgress in chunks and compares the fractions it
 * reports with expected lists; also checks ArchiveEngine::leadingBytes, which reads the count at
 * the start of a text. reportsOf drives a fresh parser through feed for each chunk and then
 * finish, which has to come last because a CR at the very end of the stream is settled only there.
 * cutAt makes the chunks for the test that splits one stream in many ways. Totals are small round
 * numbers, so fractions can be worked out by hand: 500 of 1000 gives 0.5.
 */
#include "TestMain.h"

#include "archive/ArchiveEngine.h"
#include "archive/RsyncProgress.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

using Chunks = QList<QByteArray>;
using Fractions = QList<double>;

namespace {

// One user-perceived character of `units` UTF-16 code units: a letter followed
// by combining acute accents, as UTF-8.
QByteArray oneCharacter(qsizetype units) {
    // U+0301 is two bytes in UTF-8 but one UTF-16 unit, so units = 3 gives 5 bytes that decode to
    // 3 units.
    QByteArray bytes("a");
    for (qsizetype i = 1; i < units; ++i)
        bytes += "\xcc\x81";
    return bytes;
}

Fractions reportsOf(qint64 total, const Chunks& chunks) {
    Fractions reported;
    // The callback appends to the local list by reference, so the list is declared first and
    // outlives the parser.
    RsyncProgress parser(total, [&](double fraction) { reported.append(fraction); });
    for (const QByteArray& chunk : chunks)
        parser.feed(chunk);
    parser.finish();
    return reported;
}

// Takes the cuts by value because it sorts them. Cuts 3 and 1 in "abcd" give "a", "bc" and "d". A
// repeated cut, or one at either end, gives an empty chunk, so feeding nothing is covered too.
Chunks cutAt(const QByteArray& stream, QList<qsizetype> cuts) {
    std::sort(cuts.begin(), cuts.end());
    Chunks chunks;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        chunks << stream.mid(from, cut - from);
        from = cut;
    }
    chunks << stream.mid(from);
    return chunks;
}

} // namespace

// Qt Test runs a test slot once for each row added by the slot of the same name ending in _data.
class TestRsyncProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leadingBytes_data();
    void leadingBytes();
    void reports_data();
    void reports();
    void bufferStaysBounded_data();
    void bufferStaysBounded();
    void chunkingDoesNotChangeReports_data();
    void chunkingDoesNotChangeReports();
};

void TestRsyncProgress::leadingBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("bytes");

    const std::optional<qint64> none;
    QTest::newRow("progress line")
        << "1,234,567  45%  1.20MB/s    0:00:01" << std::optional<qint64>(1234567);
    QTest::newRow("path beginning with digits") << "2023/photos" << std::optional<qint64>(2023);
    QTest::newRow("zero") << "0 0%" << std::optional<qint64>(0);
    QTest::newRow("stops at a letter") << "12a34" << std::optional<qint64>(12);
    QTest::newRow("largest count")
        << "9,223,372,036,854,775,807" << std::optional<qint64>(9223372036854775807);
    QTest::newRow("empty") << "" << none;
    QTest::newRow("file name") << "photos/a.jpg" << none;
    QTest::newRow("separators only") << ",,," << none;
    QTest::newRow("leading blank") << " 12" << none;
    // One more than the largest qint64: the result is no value, neither wrapped nor clamped.
    QTest::newRow("too large") << "9223372036854775808" << none;
    QTest::newRow("fullwidth digits") << "１２３" << none;
    // Unlike the letter in "12a34", a non-ASCII digit spoils the whole count instead of ending it
    // at 12.
    QTest::newRow("ASCII then fullwidth") << "12３" << none;
    QTest::newRow("Han numeral") << "三国演义" << none;
    QTest::newRow("digit with combining mark") << "1\u0301 00" << none;
}

void TestRsyncProgress::leadingBytes() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, bytes);
    QCOMPARE(ArchiveEngine::leadingBytes(text), bytes);
}

void TestRsyncProgress::reports_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<Fractions>("fractions");

    const QByteArray name = "名";
    // The name line between the counts makes 500 the base for the next file: (500 + 250) / 1000 =
    // 0.75.
    QTest::newRow("second file adds to the first")
        << qint64(1000)
        << Chunks{"a/one\n", "        500  50%    1.00kB/s    0:00:00\r", "a/two\n",
                  "        250 100%    1.00kB/s    0:00:00 (xfr#2, to-chk=0/3)\n"}
        << Fractions{0.5, 0.75};
    // A total of 0 is taken as 1, so the first count gives 1/1. The second cannot rise above 1.0
    // and is not reported.
    QTest::newRow("unmeasured item counts as one byte")
        << qint64(0) << Chunks{"a\n          1 100%\r", "b\n          5 100%\n"} << Fractions{1.0};
    QTest::newRow("line split across chunks is parsed once")
        << qint64(1000) << Chunks{"a\n      5", "00  50%\r"} << Fractions{0.5};
    // The first chunk ends after two of the character's three bytes. Both counts survive and the
    // name still separates the files: 300, then 300 + 500.
    QTest::newRow("character split across chunks keeps both chunks")
        << qint64(1000) << Chunks{"a\n    300\r" + name.left(2), name.mid(2) + "\n    500\r"}
        << Fractions{0.3, 0.8};
    QTest::newRow("invalid bytes drop only their chunk")
        << qint64(1000) << Chunks{"\xff    500\r", "    600\r"} << Fractions{0.6};
    // 2023 is read as a count, giving 2023/10000. The 50 after it is lower, so it brings no
    // report.
    QTest::newRow("name beginning with digits is a progress line")
        << qint64(10000) << Chunks{"a\n    100\r2023\n     50\r"} << Fractions{0.01, 0.2023};
    // The name neither counts nor starts a new file. If it did start one, 100 + 50 would give
    // 0.015 and a second report.
    QTest::newRow("name beginning with a Han numeral changes nothing")
        << qint64(10000) << Chunks{"a\n    100\r三国\n     50\r"} << Fractions{0.01};
    // Rises are measured from the last reported fraction, not the last one seen: 0.1015 is only
    // 0.0015 above 0.1 and is skipped, while 0.103 is 0.003 above it and passes.
    QTest::newRow("small rises are thinned")
        << qint64(10000) << Chunks{"   1000\r   1015\r   1030\r"} << Fractions{0.1, 0.103};
    QTest::newRow("CR LF pair does not end a line")
        << qint64(1000) << Chunks{"    100\r\n    200\n"} << Fractions{0.1};
    // Kept text joins the next chunk, so the line reads "xxx...500" and has no count. One
    // character more and the text is dropped, leaving "500" as a line of its own.
    QTest::newRow("unfinished line at the limit is kept")
        << qint64(1000) << Chunks{QByteArray(RsyncProgress::kBufferLimit, 'x'), "500\r"}
        << Fractions{};
    QTest::newRow("unfinished line beyond the limit is dropped")
        << qint64(1000) << Chunks{QByteArray(RsyncProgress::kBufferLimit + 1, 'x'), "500\r"}
        << Fractions{0.5};
    QTest::newRow("one character at the size limit is kept")
        << qint64(1000) << Chunks{oneCharacter(RsyncProgress::kBufferUnitLimit), "500\r"}
        << Fractions{};
    QTest::newRow("one character beyond the size limit is dropped")
        << qint64(1000) << Chunks{oneCharacter(RsyncProgress::kBufferUnitLimit + 1), "500\r"}
        << Fractions{0.5};
    QTest::newRow("CR LF pair split across chunks does not end a line")
        << qint64(1000) << Chunks{"    100\r", "\n    200\n"} << Fractions{0.1};
    // The CR may be half of a pair, so the line has to wait for the next chunk even though it is
    // over the size limit. The "a" shows that the CR stood alone, and 500 is counted.
    QTest::newRow("long line held for its CR still counts")
        << qint64(1000)
        << Chunks{"    500" + QByteArray(RsyncProgress::kBufferUnitLimit, ' ') + "\r", "a\n"}
        << Fractions{0.5};
    QTest::newRow("CR at the end of the stream ends its line")
        << qint64(1000) << Chunks{"a\n    500\r"} << Fractions{0.5};
    // Adding the second count to the first would exceed qint64. The fraction stays at 1.0, which
    // was already reported.
    QTest::newRow("sums of misread counts cannot overflow")
        << qint64(1000) << Chunks{"9223372036854775807\r", "a\n", "9223372036854775807\r"}
        << Fractions{1.0};
}

void TestRsyncProgress::reports() {
    QFETCH(qint64, total);
    QFETCH(Chunks, chunks);
    QFETCH(Fractions, fractions);

    const Fractions reported = reportsOf(total, chunks);
    // Compared first, so that the loop below cannot index past the end of the shorter list.
    QCOMPARE(reported.size(), fractions.size());
    for (qsizetype i = 0; i < fractions.size(); ++i)
        QVERIFY2(qFuzzyCompare(reported.at(i), fractions.at(i)),
                 qPrintable(QStringLiteral("%1: %2").arg(i).arg(reported.at(i))));
}

void TestRsyncProgress::bufferStaysBounded_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("chunk");
    const QByteArray marks = QByteArray("\xcc\x81").repeated(2048);
    // Each chunk ends in a CR whose LF starts the next: the pair ends no line.
    const QByteArray heldCR = "\n" + marks + "\r";
    // Exactly at the character limit, which combining marks never pass.
    const QByteArray letters(RsyncProgress::kBufferLimit, 'a');
    QTest::newRow("one letter") << QByteArray("a") << marks;
    QTest::newRow("letters up to the character limit") << letters << marks;
    QTest::newRow("one letter, chunks ending in a CR") << QByteArray("a") << heldCR;
    QTest::newRow("letters up to the character limit, chunks ending in a CR") << letters << heldCR;
}

// An unfinished line that stays within the character limit (one letter taking
// endless combining marks) is still held to a bounded size, so no chunk costs
// more than a bounded amount of work; a CR held back at a chunk's end is no way
// around it.
void TestRsyncProgress::bufferStaysBounded() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, chunk);
    Fractions reported;
    RsyncProgress parser(1000, [&](double fraction) { reported.append(fraction); });
    parser.feed(start);
    // Feeds at least 2 MiB in all, which is 512 rounds for the 4096-byte chunk of marks.
    for (qsizetype fed = 0; fed < 2 * 1024 * 1024; fed += chunk.size()) {
        parser.feed(chunk);
        QVERIFY2(parser.pendingSize() <= RsyncProgress::kBufferUnitLimit + chunk.size(),
                 qPrintable(QString::number(parser.pendingSize())));
    }
    // The first LF may pair with a CR held from the last chunk and so end nothing; the second
    // surely ends the line. 100 then stands on its own line and gives 100/1000.
    parser.feed("\n\n    100\r");
    parser.finish();
    QCOMPARE(reported, Fractions{0.1});
}

void TestRsyncProgress::chunkingDoesNotChangeReports_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Fractions>("fractions");
    QTest::newRow("CR LF pair inside a line")
        << qint64(1000) << QByteArray("    100\r\n    200\n") << Fractions{0.1};
    // The pair ends no line and finish does not count the unfinished rest, unlike a lone CR at the
    // end.
    QTest::newRow("CR LF pair at the end")
        << qint64(1000) << QByteArray("    100\r\n") << Fractions{};
    // The name is swallowed into the line of the 100, so no new file starts and 300 replaces 100
    // instead of adding to it, which would give 0.4.
    QTest::newRow("CR LF pair before a name")
        << qint64(1000) << QByteArray("    100\r\nname\n    300\r") << Fractions{0.1, 0.3};
    // The first CR ends the line of the 100. The second belongs to the pair, which then opens the
    // line holding 200, and that line yields no count.
    QTest::newRow("CR, then CR LF pair")
        << qint64(1000) << QByteArray("    100\r\r\n    200\n") << Fractions{0.1};
    QTest::newRow("LF, then CR") << qint64(1000) << QByteArray("    100\n\r    200\r")
                                 << Fractions{0.1, 0.2};
    QTest::newRow("lone CRs") << qint64(1000) << QByteArray("\r\r    100\r\r    200\r\r")
                              << Fractions{0.1, 0.2};
    QTest::newRow("files one after the other")
        << qint64(1000)
        << QByteArray("a/one\n        500  50%    1.00kB/s    0:00:00\r"
                      "a/two\n        250 100%    1.00kB/s    0:00:00 (xfr#2, to-chk=0/3)\n")
        << Fractions{0.5, 0.75};
    // "名", the pair and 600 form one line, read as a name. 700 is then added to the 500 of the
    // first file, and 1200/1000 is capped at 1.0.
    QTest::newRow("Chinese names")
        << qint64(1000) << QByteArray("名字\n    500\r名\r\n    600\n    700\r")
        << Fractions{0.5, 1.0};
    QTest::newRow("ends with a CR") << qint64(1000) << QByteArray("a\n    500\r") << Fractions{0.5};
    QTest::newRow("small rises are thinned")
        << qint64(10000) << QByteArray("   1000\r   1015\r   1030\r\n   1040\n")
        << Fractions{0.1, 0.103};
}

// Whatever chunks the pipe delivers a stream in, the reports are those of the
// whole stream: every cut in two and in three, and random cuts in more.
void TestRsyncProgress::chunkingDoesNotChangeReports() {
    QFETCH(qint64, total);
    QFETCH(QByteArray, stream);
    QFETCH(Fractions, fractions);

    const Fractions whole = reportsOf(total, {stream});
    QCOMPARE(whole.size(), fractions.size());
    for (qsizetype i = 0; i < fractions.size(); ++i)
        QVERIFY(qFuzzyCompare(whole.at(i), fractions.at(i)));

    // Returns a bool because QVERIFY returns from the function it stands in, which inside the
    // lambda would not end the test. The lists are compared exactly, since the same counts must
    // give the same doubles.
    const auto check = [&](const QList<qsizetype>& cuts) {
        const Chunks chunks = cutAt(stream, cuts);
        const Fractions reported = reportsOf(total, chunks);
        if (reported == whole)
            return true;
        qWarning() << "cut" << chunks << "reports" << reported;
        return false;
    };
    const qsizetype size = stream.size();
    for (qsizetype cut = 0; cut <= size; ++cut)
        QVERIFY(check({cut}));
    for (qsizetype first = 0; first <= size; ++first)
        for (qsizetype second = first; second <= size; ++second)
            QVERIFY(check({first, second}));
    // The fixed seed repeats the same cuts on every run, so a failure can be reproduced.
    QRandomGenerator random(20240601);
    for (int round = 0; round < 500; ++round) {
        QList<qsizetype> cuts;
        // Gives 3 to size + 2 cuts, so some rounds chop the stream nearly into single bytes.
        const int count = 3 + random.bounded(int(size));
        for (int i = 0; i < count; ++i)
            cuts << random.bounded(size + 1);
        QVERIFY(check(cuts));
    }
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
ORVANE_TEST_MAIN(TestRsyncProgress)
#include "tst_rsyncprogress.moc"
