/*
 * Checks which payloads an SSEReader passes on and how often it reports the end of a stream. Some
 * tests push chunks in by hand with receive and complete, while others start real requests against
 * a local address. In both cases readerInto connects the reader's callbacks to a shared Seen, and
 * the test reads its counts and frames from there. For a live stream the end count is polled
 * first, since callbacks arrive while the test waits.
 */
#include "TestMain.h"

#include "LocalHttpServer.h"

#include "ai/SSEReader.h"

#include <QMutex>
#include <QTcpServer>

#include <atomic>

namespace {

// What a reader handed over, shared with its callbacks on the event thread.
struct Seen {
    QMutex mutex;
    QList<QByteArray> frames;
    int ends = 0;

    // Copies the list under the lock and does not clear it, so a second call returns the same
    // frames again.
    QList<QByteArray> takeFrames() {
        QMutexLocker lock(&mutex);
        return frames;
    }
    int endCount() {
        QMutexLocker lock(&mutex);
        return ends;
    }
};

// Both callbacks hold the shared pointer by value, so Seen outlives a callback that runs late. The
// end callback is set before the reader is returned, hence before a caller can start or complete
// it.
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

SSEReader::Request post(const QUrl& url) {
    QNetworkRequest request(url);
    // In milliseconds: a transfer that makes no progress for 10 seconds is aborted instead of
    // hanging the test.
    request.setTransferTimeout(10'000);
    return {request, "{}"};
}

} // namespace

class TestSSEReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chunks_data();
    void chunks();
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
    // The second CR LF pair is cut between the chunks: "data: y\r" must wait for its line feed and
    // then give "y" without the CR.
    QTest::newRow("CR LF line ends")
        << QList<QByteArray>{"data: x\r\n\r\ndata: y\r", "\n\r\n"} << QList<QByteArray>{"x", "y"};
    QTest::newRow("[DONE] is no frame")
        << QList<QByteArray>{"data: x\n\ndata: [DONE]\n\n"} << QList<QByteArray>{"x"};
    // Each data line becomes a frame of its own. The two are not joined into one payload for the
    // event.
    QTest::newRow("two data lines in one event")
        << QList<QByteArray>{"data: first\ndata: second\n\n"}
        << QList<QByteArray>{"first", "second"};
    QTest::newRow("other lines ignored")
        << QList<QByteArray>{"event: message\nid: 7\n: comment\n\nretry: 10\ndata: x\n\n"}
        << QList<QByteArray>{"x"};
    // Blanks around the line and the payload are trimmed, but the one inside "x y" stays. The
    // second chunk shows that the space after the colon is optional and that one line feed is
    // enough to release a frame.
    QTest::newRow("blanks around the payload")
        << QList<QByteArray>{"  data:\t  x y \t\n", "data:z\n"} << QList<QByteArray>{"x y", "z"};
    QTest::newRow("line that is not UTF-8 dropped")
        << QList<QByteArray>{"data: \xff\xfe\n", "data: ok\n"} << QList<QByteArray>{"ok"};
    // The first character has three bytes and is cut after two, so a chunk cannot be decoded by
    // itself.
    QTest::newRow("character split between chunks")
        << QList<QByteArray>{QByteArray("data: \xe4\xb8"), QByteArray("\xad\xe6\x96\x87\n")}
        << QList<QByteArray>{"中文"};
    // complete() does not pass on what is left in the buffer, so "half" is lost.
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
    // No waiting is needed here: by the time this returns, the frames have already been handed
    // over.
    reader->complete();
    QCOMPARE(seen->takeFrames(), frames);
}

// A second complete() reports no second end. After cancel(), the frame already delivered stays,
// "b" is dropped and even complete() reports no end, though isFinished() is true.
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
    server.enqueue(LocalHttpServer::Response::of(
        200, "data: {\"id\":1}\n\n: ping\ndata: {\"id\":2}\r\n\r\ndata: [DONE]\n\n",
        {{"Content-Type", "text/event-stream"}}));
    auto seen = std::make_shared<Seen>();
    auto reader = readerInto(seen);
    SSEReader::Request request = post(server.url("/api/v1/acp"));
    request.request.setRawHeader("Accept", "application/json, text/event-stream");
    reader->start(request);
    // Waiting for the end before reading the frames makes sure the list is complete.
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
    // Listening briefly and closing again yields a port number that was free a moment ago, so a
    // connection to it should be refused.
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
    // Cancelling before the request has reached the server would test a stream that never got
    // going.
    QVERIFY(server.waitForRequests(1));
    reader->cancel();
    QVERIFY(reader->isFinished());
    // The callbacks and this test share Seen, so a late end would still be counted after the
    // reader is gone.
    reader.reset();
    // Nothing arrives afterwards: no end is reported for a cancelled stream.
    QTest::qWait(100);
    QCOMPARE(seen->endCount(), 0);
}

ORVANE_TEST_MAIN(TestSSEReader)
#include "tst_ssereader.moc"
