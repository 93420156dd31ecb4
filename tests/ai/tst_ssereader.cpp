/*
 * Tests SSEReader both on byte chunks passed straight to receive and on live streams begun with
 * start against a local server. What the reader reports goes through two callbacks into a shared
 * Seen, whose mutex lets the test thread read it while a stream runs. Frames must not depend on
 * how the bytes were cut, an overlong line ends the stream as a failure, and the end is reported
 * once, or not at all after cancel.
 */
#include "TestMain.h"

#include "LocalHttpServer.h"

#include "ai/SSEReader.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QTcpServer>

#include <atomic>

namespace {

// What a reader handed over, shared with its callbacks on the event thread.
struct Seen {
    QMutex mutex;
    QList<QByteArray> frames;
    int ends = 0;

    // Returns a copy made under the lock; despite the name, the frames stay in place and can be
    // read again.
    QList<QByteArray> takeFrames() {
        QMutexLocker lock(&mutex);
        return frames;
    }
    int endCount() {
        QMutexLocker lock(&mutex);
        return ends;
    }
};

// The callbacks hold the shared pointer by value, so Seen outlives a reader that is destroyed
// while the test still looks at it. Both callbacks are set before the reader gets any data, so no
// frame or end is missed.
std::unique_ptr<SSEReader> readerInto(const std::shared_ptr<Seen>& seen) {
    auto reader = std::make_unique<SSEReader>([seen](const QByteArray& payload) {
        QMutexLocker lock(&seen->mutex);
        seen->frames.append(payload);
    });
    reader->setOnEnd([seen] {
        QMutexLocker lock(&seen->mutex);
        ++seen->ends;
    });
    return reader;
}

// Uses a new reader for each call, so no partial line carries over from one cut to the next. The
// frames are read right after complete, without waiting: receive has delivered them by then.
QList<QByteArray> framesOf(const QList<QByteArray>& chunks) {
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    for (const QByteArray& chunk : chunks)
        reader->receive(chunk);
    reader->complete();
    return seen->takeFrames();
}

// The last piece may be shorter, and empty input gives no pieces.
QList<QByteArray> piecesOf(const QByteArray& bytes, qsizetype size) {
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

// The transfer timeout aborts a stalled request after ten seconds, so a live test is not left with
// an open transfer.
SSEReader::Request post(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(10'000);
    return {request, "{}"};
}

} // namespace

class TestSSEReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chunks_data();
    void chunks();
    void chunkingDoesNotChangeFrames_data();
    void chunkingDoesNotChangeFrames();
    void lineLimit_data();
    void lineLimit();
    void endAndCancel();
    void streamFromServer();
    void refusedConnectionEnds();
    void cancelStopsLiveStream();
};

void TestSSEReader::chunks_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");

    QTest::newRow("one event, line feed in the second chunk")
        << QList<QByteArray>{"data: {\"a\":1}", "\n\n"} << QList<QByteArray>{"{\"a\":1}"};
    QTest::newRow("event cut in the middle")
        << QList<QByteArray>{"da", "ta: {\"a\"", ":1}\n", "\n"} << QList<QByteArray>{"{\"a\":1}"};
    // The second CR LF is cut between its two bytes. The CR must not end the line by itself or
    // stay in the payload "y".
    QTest::newRow("CR LF line ends")
        << QList<QByteArray>{"data: x\r\n\r\ndata: y\r", "\n\r\n"} << QList<QByteArray>{"x", "y"};
    QTest::newRow("[DONE] is no frame")
        << QList<QByteArray>{"data: x\n\ndata: [DONE]\n\n"} << QList<QByteArray>{"x"};
    // Each data line gives a frame of its own; the lines of one event are not joined.
    QTest::newRow("two data lines in one event")
        << QList<QByteArray>{"data: first\ndata: second\n\n"}
        << QList<QByteArray>{"first", "second"};
    QTest::newRow("other lines ignored")
        << QList<QByteArray>{"event: message\nid: 7\n: comment\n\nretry: 10\ndata: x\n\n"}
        << QList<QByteArray>{"x"};
    // Blanks are trimmed before the field name and at both ends of the payload, while the one
    // inside "x y" stays. The blank after the colon is optional.
    QTest::newRow("blanks around the payload")
        << QList<QByteArray>{"  data:\t  x y \t\n", "data:z\n"} << QList<QByteArray>{"x y", "z"};
    // Just the undecodable line is lost; reading goes on with the next.
    QTest::newRow("line that is not UTF-8 dropped")
        << QList<QByteArray>{"data: \xff\xfe\n", "data: ok\n"} << QList<QByteArray>{"ok"};
    // The first character is e4 b8 ad, and its last byte arrives in the second chunk. Decoding
    // each chunk by itself would fail on both halves.
    QTest::newRow("character split between chunks")
        << QList<QByteArray>{QByteArray("data: \xe4\xb8"), QByteArray("\xad\xe6\x96\x87\n")}
        << QList<QByteArray>{"中文"};
    // complete does not turn a line without its line feed into a frame, so a truncated payload is
    // not passed on.
    QTest::newRow("unfinished last line gives nothing")
        << QList<QByteArray>{"data: whole\n", "data: half"} << QList<QByteArray>{"whole"};
    QTest::newRow("empty chunks") << QList<QByteArray>{"", "data: x", "", "\n"}
                                  << QList<QByteArray>{"x"};
}

void TestSSEReader::chunks() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, frames);
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    for (const QByteArray& chunk : chunks)
        reader->receive(chunk);
    reader->complete();
    QCOMPARE(seen->takeFrames(), frames);
}

void TestSSEReader::chunkingDoesNotChangeFrames_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("a prompt's answer")
        << QByteArray("event: message\nid: 1\n: keep-alive\n\ndata: {\"a\":1}\n\n"
                      "data: first\ndata: second\n\ndata: [DONE]\n\n  data:\t x \n");
    QTest::newRow("CR LF line ends") << QByteArray("data: x\r\n\r\ndata: y\r\n\r\n\r\ndata:z\r\n");
    QTest::newRow("multi-byte text and a line that is not UTF-8")
        << QByteArray("data: 中文\ndata: \xff\xfe\ndata: 😀 尾\n\n");
    QTest::newRow("unfinished last line") << QByteArray("data: whole\n\ndata: half");
}

// Whatever pieces the network delivers a stream in, the frames are those of the
// whole stream: every cut in two, and random cuts in more.
void TestSSEReader::chunkingDoesNotChangeFrames() {
    QFETCH(QByteArray, stream);
    // The stream fed in one chunk is the reference, which is why the table has no column of
    // frames. Without the check that it is not empty, a reader that yields nothing would pass.
    const QList<QByteArray> whole = framesOf({stream});
    QVERIFY(!whole.isEmpty());
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        QVERIFY2(framesOf({stream.left(cut), stream.mid(cut)}) == whole,
                 qPrintable(QString::number(cut)));
    QRandomGenerator random(4711);
    for (int round = 0; round < 200; ++round) {
        QList<qsizetype> cuts;
        // 2 to 13 cut points, anywhere from the start to the very end of the stream.
        for (int i = 0, count = 2 + random.bounded(12); i < count; ++i)
            cuts << random.bounded(stream.size() + 1);
        // Sorting keeps cut - from from going negative. Cuts of 7, 3 and 3 in ten bytes become 3,
        // 3 and 7, giving chunks of 3, 0, 4 and 3 bytes; equal cuts thus produce empty chunks.
        std::sort(cuts.begin(), cuts.end());
        QList<QByteArray> chunks;
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            chunks << stream.mid(from, cut - from);
            from = cut;
        }
        chunks << stream.mid(from);
        QVERIFY2(framesOf(chunks) == whole, qPrintable(QString::number(round)));
    }
}

void TestSSEReader::lineLimit_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<bool>("failed");

    // Lines of the limit and one byte more, line feed not counted.
    const qsizetype limit = SSEReader::kLineLimit;
    // "data: " takes six bytes of the line, so limit - 6 fills it exactly and limit - 5 is one too
    // many. With a limit of 100, that would be 94 and 95.
    const QByteArray atLimit = QByteArray(limit - 6, 'x');
    const QByteArray overLimit = QByteArray(limit - 5, 'x');
    const QByteArray before = "data: a\n\n";
    const QByteArray after = "\n\ndata: b\n\n";
    const QByteArray fitting = before + "data: " + atLimit + after;
    const QByteArray tooLong = before + "data: " + overLimit + after;
    const QList<QByteArray> all{"a", atLimit, "b"};
    QTest::newRow("line at the limit") << QList<QByteArray>{fitting} << all << false;
    QTest::newRow("line at the limit, in pieces") << piecesOf(fitting, 64 << 10) << all << false;
    // The CR counts towards the limit although it is not in the frame: 6 + (limit - 7) + 1 is the
    // limit again.
    QTest::newRow("CR LF line at the limit")
        << QList<QByteArray>{before + "data: " + atLimit.left(atLimit.size() - 1) + "\r" + after}
        << QList<QByteArray>{"a", atLimit.left(atLimit.size() - 1), "b"} << false;
    QTest::newRow("line over the limit")
        << QList<QByteArray>{tooLong} << QList<QByteArray>{"a"} << true;
    QTest::newRow("line over the limit, in pieces")
        << piecesOf(tooLong, 64 << 10) << QList<QByteArray>{"a"} << true;
    // The first chunk brings the line exactly to the limit and is still accepted; the single "x"
    // breaks it. The "data: b" that follows must not come through, because reading has stopped.
    QTest::newRow("line over the limit, in one-byte pieces at its end")
        << QList<QByteArray>{before + "data: " + atLimit, "x", "\n", "data: b\n"}
        << QList<QByteArray>{"a"} << true;
    // The limit holds for lines that are not data and have no line feed yet; waiting for the end
    // of the line would let the buffer grow without bound.
    QTest::newRow("unfinished line over the limit")
        << piecesOf(before + QByteArray(2 * limit, 'y'), 64 << 10) << QList<QByteArray>{"a"}
        << true;
}

// A line may hold at most the limit: past it the stream ends as a failure, with
// its reason, and the reader never holds more than the limit however long the
// line the server sends.
void TestSSEReader::lineLimit() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(bool, failed);
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    for (const QByteArray& chunk : chunks) {
        reader->receive(chunk);
        // Checked after each chunk, not just at the end, so a buffer that overshoots and is
        // trimmed later would be noticed.
        QVERIFY2(reader->pendingSize() <= SSEReader::kLineLimit,
                 qPrintable(QString::number(reader->pendingSize())));
    }
    const QList<QByteArray> got = seen->takeFrames();
    QCOMPARE(got.size(), frames.size());
    // QVERIFY reports just the expression, so a mismatch does not print payloads as long as the
    // limit.
    QVERIFY(got == frames);
    // complete has not been called yet, so a reader that is finished here was ended by the limit.
    QCOMPARE(reader->isFinished(), failed);
    QCOMPARE(seen->endCount(), failed ? 1 : 0);
    QCOMPARE(reader->failure(),
             failed ? std::optional<QString>(QStringLiteral("事件流中有一行超过 1 MiB，已停止读取"))
                    : std::nullopt);
    // A failed reader lets go of the partial line it was holding.
    if (failed)
        QCOMPARE(reader->pendingSize(), 0);

    // The end is told once, whoever ends the stream.
    reader->complete();
    QCOMPARE(seen->endCount(), 1);
}

void TestSSEReader::endAndCancel() {
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    reader->receive("data: a\n");
    reader->complete();
    reader->complete();
    QCOMPARE(seen->endCount(), 1);
    QVERIFY(reader->isFinished());

    auto cancelled = std::make_shared<Seen>();
    auto other = readerInto(cancelled);
    other->receive("data: a\n");
    // cancel differs from complete: the reader is finished, but no end is reported, not even by a
    // later complete. Frames delivered before it remain; later chunks are ignored.
    other->cancel();
    other->receive("data: b\n");
    other->complete();
    QVERIFY(other->isFinished());
    QCOMPARE(cancelled->takeFrames(), QList<QByteArray>{"a"});
    QCOMPARE(cancelled->endCount(), 0);
}

void TestSSEReader::streamFromServer() {
    LocalHttpServer server;
    QVERIFY(server.isListening());
    // The body mixes LF and CR LF line ends, a comment and the closing [DONE], and two frames are
    // to come of it.
    server.enqueue(LocalHttpServer::Response::of(
        200, "data: {\"id\":1}\n\n: ping\ndata: {\"id\":2}\r\n\r\ndata: [DONE]\n\n",
        {{"Content-Type", "text/event-stream"}}));
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    SSEReader::Request request = post(server.url("/api/v1/acp"));
    request.request.setRawHeader("Accept", "application/json, text/event-stream");
    reader->start(request);
    // Frames are read after the end has been seen, so the list is complete by then. The macro
    // keeps the event loop running while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(seen->endCount(), 1, 10'000);
    QCOMPARE(seen->takeFrames(), (QList<QByteArray>{"{\"id\":1}", "{\"id\":2}"}));

    // value(0) gives an empty request if none arrived, so the comparisons fail instead of reading
    // past the list.
    const LocalHttpServer::Request sent = server.requests().value(0);
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.body, QByteArray("{}"));
    QCOMPARE(sent.header("Accept"), QByteArray("application/json, text/event-stream"));
}

// A stream whose server is gone ends at once, so its waiter need not sit out its time.
void TestSSEReader::refusedConnectionEnds() {
    // Listening without a port number lets the system pick a free one; closing the socket again
    // leaves a port on which nobody answers.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    reader->start(post(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/acp").arg(port))));
    QTRY_COMPARE_WITH_TIMEOUT(seen->endCount(), 1, 10'000);
    QVERIFY(seen->takeFrames().isEmpty());
}

void TestSSEReader::cancelStopsLiveStream() {
    LocalHttpServer server;
    server.enqueue(LocalHttpServer::Response::with(LocalHttpServer::Behaviour::silent));
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    reader->start(post(server.url("/api/v1/acp")));
    // Waits until the request has reached the server, so that cancel meets a stream under way and
    // not one still connecting.
    QVERIFY(server.waitForRequests(1));
    reader->cancel();
    QVERIFY(reader->isFinished());
    reader.reset();
    // Nothing arrives afterwards: no end is reported for a cancelled stream.
    QTest::qWait(100);
    // The wait above runs the event loop for 100 ms, which gives a late callback the chance to be
    // counted. Seen still exists after the reader is gone, because the test holds it too.
    QCOMPARE(seen->endCount(), 0);
}

ORVANE_TEST_MAIN(TestSSEReader)
#include "tst_ssereader.moc"
