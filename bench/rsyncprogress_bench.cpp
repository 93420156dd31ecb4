// Feeds the rsync progress parser output that never ends a line and forms one
// user-perceived character (a letter followed by combining marks), the worst
// case for its buffer limit, and prints the CPU time per size and chunk size.
// Asserts nothing.
#include "archive/RsyncProgress.h"

#include <QByteArray>

#include <cstdio>
#include <ctime>

namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main() {
    for (const qsizetype chunkBytes : {qsizetype(256), qsizetype(4096), qsizetype(65536)}) {
        // Combining acute accents, two bytes each in UTF-8.
        const QByteArray chunk = QByteArray("\xcc\x81").repeated(chunkBytes / 2);
        for (const qsizetype mebibytes : {qsizetype(2), qsizetype(8)}) {
            const double before = threadCpuSeconds();
            RsyncProgress parser(1000, [](double) {});
            parser.feed("a");
            for (qsizetype fed = 0; fed < (mebibytes << 20); fed += chunk.size())
                parser.feed(chunk);
            parser.feed("\n    500\r");
            parser.finish();
            const double seconds = threadCpuSeconds() - before;
            std::printf("one unterminated character, %lld MiB in %lld-byte chunks: %.1f ms CPU\n",
                        qint64(mebibytes), qint64(chunkBytes), seconds * 1000.0);
        }
    }
    return 0;
}
