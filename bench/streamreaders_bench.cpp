// Feeds each stream reader input that makes it hold text back (a line without
// end, held-back log lines) and prints the CPU time at a size and at eight
// times that size, in small pieces and in large ones. A reader that looks at
// each byte a bounded number of times costs about eight times as much at eight
// times the size, whatever the pieces; one that searches what it holds again
// on every piece costs far more. Asserts nothing.
#include "ai/SSEReader.h"
#include "ai/ServeConsole.h"
#include "archive/RsyncProgress.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Makes a fresh reader and returns the function that feeds it one piece.
using Feeder = std::function<void(const QByteArray& piece)>;
using MakeReader = std::function<Feeder()>;

// CPU seconds to feed `bytes` of `filler` (repeated) to a fresh reader, after `lead`.
double costOf(const MakeReader& make, const QByteArray& lead, const QByteArray& filler,
              qsizetype bytes, qsizetype pieceBytes) {
    const qsizetype units = std::min(pieceBytes, bytes) / filler.size();
    const QByteArray piece = filler.repeated(std::max<qsizetype>(1, units));
    const double before = threadCpuSeconds();
    const Feeder feed = make();
    feed(lead);
    for (qsizetype fed = 0; fed < bytes; fed += piece.size())
        feed(piece);
    return threadCpuSeconds() - before;
}

QString sizeText(qsizetype bytes) {
    return bytes >= (1 << 20) && bytes % (1 << 20) == 0
               ? QStringLiteral("%1 MiB").arg(bytes >> 20)
               : QStringLiteral("%1 KiB").arg(double(bytes) / 1024.0);
}

void report(const char* what, const MakeReader& make, const QByteArray& lead,
            const QByteArray& filler, qsizetype size, qsizetype smallPiece, qsizetype largePiece) {
    std::printf("%s\n", what);
    for (const qsizetype piece : {smallPiece, largePiece}) {
        const double once = costOf(make, lead, filler, size, piece);
        const double eight = costOf(make, lead, filler, 8 * size, piece);
        std::printf("  %7lld-byte pieces: %s %9.2f ms, %s %9.2f ms CPU, ratio %.1f\n",
                    qint64(piece), qPrintable(sizeText(size)), once * 1000.0,
                    qPrintable(sizeText(8 * size)), eight * 1000.0, once > 0 ? eight / once : 0.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The reader's network side lives on an event thread of the application.
    QCoreApplication app(argc, argv);
    const MakeReader sseReader = [] {
        auto reader = std::make_shared<SSEReader>([](const QByteArray&) {});
        return [reader](const QByteArray& piece) { reader->receive(piece); };
    };
    // Up to the reader's line limit, not beyond.
    report("SSEReader, one line without a line end", sseReader, "", "x", 128 << 10, 64, 64 << 10);

    QTemporaryDir dir;
    const QString log = dir.filePath("serve.log");
    const MakeReader serveConsole = [log] {
        ServeConsole::startLog(log, "");
        auto console = std::make_shared<ServeConsole>(log, QStringLiteral("sk-bench"));
        return [console](const QByteArray& piece) { console->feed(piece); };
    };
    report("ServeConsole, an early line with a long word and no password yet", serveConsole,
           "id 0123456789abcdef0123\n", "starting worker, loading modules\n", 256 << 10, 4096,
           256 << 10);
    report("ServeConsole, one line without a line end", serveConsole, "boot\n", "loading ",
           256 << 10, 4096, 256 << 10);

    const MakeReader rsyncProgress = [] {
        auto parser = std::make_shared<RsyncProgress>(1000, [](double) {});
        return [parser](const QByteArray& piece) { parser->feed(piece); };
    };
    // Combining acute accents, two bytes each: within the parser's line limit,
    // then far beyond it.
    report("RsyncProgress, an unfinished line of combining marks", rsyncProgress, "a", "\xcc\x81",
           4 << 10, 2, 64 << 10);
    report("RsyncProgress, combining marks without a line end", rsyncProgress, "", "\xcc\x81",
           32 << 10, 2, 64 << 10);
    // Letters up to the character limit, then marks on the last one: the count
    // stays at the limit while the line grows.
    report("RsyncProgress, letters up to the limit, then combining marks", rsyncProgress,
           QByteArray(RsyncProgress::kBufferLimit, 'a'), "\xcc\x81", 32 << 10, 2, 64 << 10);
    return 0;
}
