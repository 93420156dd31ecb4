#include "archive/RsyncProgress.h"

#include "archive/ArchiveEngine.h"
#include "platform/TextUnits.h"

#include <limits>
#include <utility>

namespace {

// A misread progress line (a file name of many digits) must not overflow the sums.
qint64 saturatingAdd(qint64 a, qint64 b) {
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

} // namespace

RsyncProgress::RsyncProgress(qint64 totalBytes, Report report)
    : m_total(totalBytes < 1 ? 1 : totalBytes), m_report(std::move(report)) {}

void RsyncProgress::feed(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    const QString text = m_decoder.feed(chunk);
    if (m_decoder.lastChunkInvalid())
        return;
    if (std::exchange(m_overLimitBeforeHeldCR, false) && text.startsWith(QLatin1Char('\n'))) {
        m_buffer = text.mid(1);
        m_searched = 0;
        m_lineCharacters.reset();
    } else {
        m_buffer += text;
    }
    takeLines(false);
}

void RsyncProgress::finish() {
    takeLines(true);
}

void RsyncProgress::takeLines(bool streamEnded) {
    // Lines end at a lone CR (rsync's in-place updates) or a lone LF; a CR LF
    // pair is one character that is neither, so it stays inside its line. A CR
    // at the end is held until the next chunk shows whether an LF follows, so
    // where the pipe cuts the stream never changes what is reported. The search
    // goes on where the last one stopped, so no piece is searched twice.
    const QStringView buffer(m_buffer);
    const qsizetype size = buffer.size();
    qsizetype start = 0;
    bool crHeld = false;
    qsizetype i = m_searched;
    for (; i < size; ++i) {
        const QChar c = buffer[i];
        if (c == QLatin1Char('\r')) {
            if (i + 1 == size && !streamEnded) {
                crHeld = true;
                break;
            }
            if (i + 1 < size && buffer[i + 1] == QLatin1Char('\n')) {
                ++i;
                continue;
            }
        } else if (c != QLatin1Char('\n')) {
            continue;
        }
        handleLine(buffer.sliced(start, i - start));
        start = i + 1;
    }
    if (start > 0) {
        m_buffer.remove(0, start);
        m_lineCharacters.reset();
    }
    m_searched = i - start;

    // A line held only for its CR is finished unless an LF follows, which the
    // next chunk tells; only then is a line over a limit dropped. The size bound
    // holds the line when one character grows without end (a letter taking
    // endless combining marks never passes the character limit).
    const QStringView line = QStringView(m_buffer).first(m_buffer.size() - (crHeld ? 1 : 0));
    const bool overLimit =
        line.size() > kBufferUnitLimit ||
        (line.size() > kBufferLimit && m_lineCharacters.exceeds(line, kBufferLimit));
    if (crHeld) {
        m_overLimitBeforeHeldCR = overLimit;
    } else if (overLimit) {
        m_buffer.clear();
        m_searched = 0;
        m_lineCharacters.reset();
    }
}

void RsyncProgress::handleLine(QStringView rawLine) {
    const QStringView line = TextUnits::trimmedBlanks(rawLine);
    if (line.isEmpty())
        return;
    if (!TextUnits::isNumberCharacter(line)) {
        // A file name, header or summary line: the previous file is complete.
        m_fileBytesDone = saturatingAdd(m_fileBytesDone, m_currentFileBytes);
        m_currentFileBytes = 0;
        return;
    }
    const std::optional<qint64> bytes = ArchiveEngine::leadingBytes(line);
    if (!bytes)
        return;
    m_currentFileBytes = *bytes;
    const qint64 done = std::min(saturatingAdd(m_currentFileBytes, m_fileBytesDone), m_total);
    const double fraction = double(done) / double(m_total);
    if (fraction > m_lastReported + kReportStep) {
        m_lastReported = fraction;
        if (m_report)
            m_report(fraction);
    }
}
