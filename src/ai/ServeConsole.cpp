#include "ai/ServeConsole.h"

#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

#include <QRegularExpression>

#include <algorithm>
#include <bitset>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The password line: the word "Password", blanks (as the pattern
// "Password\s+([A-Za-z0-9_\-]{16,})" with Unicode properties sees them), then a
// run of 16 or more password characters. The output is read once, character by
// character, so that what is held back is never searched again.
constexpr QLatin1String kWord("Password");
constexpr qsizetype kTokenMinimum = 16;

bool isPasswordCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'-';
}

// \s of the pattern engine with Unicode properties, for every UTF-16 code unit
// (no code point beyond them is a blank). The table is never destroyed: a
// server's console may still be read while the process ends.
bool isPatternBlank(QChar c) {
    static const std::bitset<0x10000>& blanks = *[] {
        auto* table = new std::bitset<0x10000>;
        QString units;
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (!QChar::isSurrogate(u))
                units.append(QChar(char16_t(u)));
        }
        const QRegularExpression blank(QStringLiteral("\\s"),
                                       QRegularExpression::UseUnicodePropertiesOption);
        for (auto it = blank.globalMatch(units); it.hasNext();)
            table->set(units.at(it.next().capturedStart()).unicode());
        return table;
    }();
    return blanks[c.unicode()];
}

bool wordEndsAt(const QString& text, qsizetype end) {
    return end >= kWord.size() &&
           QStringView(text).sliced(end - kWord.size(), kWord.size()) == kWord;
}

// The log is rewritten at each start, so a write that fails loses only lines
// of it. Owner only: the server's console may name the user's account.
void writeToLog(const QString& logPath, int flags, const QByteArray& bytes) {
    const int fd = RegularFile::open(logPath, O_WRONLY | O_CREAT | flags, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    FileDescriptor::writeAll(fd, bytes.constData(), bytes.size());
    ::close(fd);
}

void appendToLog(const QString& logPath, const QByteArray& bytes) {
    if (!bytes.isEmpty())
        writeToLog(logPath, O_APPEND, bytes);
}

} // namespace

ServeConsole::ServeConsole(const QString& logPath, const QString& withheld)
    : m_logPath(logPath), m_withheld(withheld) {}

void ServeConsole::startLog(const QString& logPath, const QByteArray& header) {
    writeToLog(logPath, O_TRUNC, header);
}

void ServeConsole::feed(const QByteArray& chunk) {
    if (!m_collecting || chunk.isEmpty())
        return;
    const QString text = m_decoder.feed(chunk);
    if (m_decoder.lastChunkInvalid())
        return;
    m_text += text;
    scan();
    // Complete lines go out, except from where a match may still begin, and,
    // until the password is known, from the first line with a run that could be
    // it (or hold it): that line waits, and so does everything after it, to keep
    // the log in order.
    qsizetype end = m_lineStart;
    if (const std::optional<qsizetype> pending = pendingLineStart())
        end = std::min(end, *pending);
    if (!m_password && m_tokenLikeLineStart >= 0)
        end = std::min(end, m_tokenLikeLineStart);
    release(end);
}

void ServeConsole::stopCollecting() {
    if (!m_collecting)
        return;
    m_collecting = false;
    release(pendingLineStart().value_or(m_text.size()));
}

void ServeConsole::scan() {
    for (qsizetype i = m_scanned; i < m_text.size(); ++i) {
        const QChar c = m_text.at(i);
        const bool token = isPasswordCharacter(c);
        const bool blank = !token && isPatternBlank(c);

        // The match being read goes on, or ends here.
        if (m_phase == Phase::blanks && !blank) {
            m_phase = token ? Phase::token : Phase::none;
            m_tokenStart = i;
        } else if (m_phase == Phase::token && !token) {
            m_phase = Phase::none;
            if (i - m_tokenStart >= kTokenMinimum) {
                m_spans.append({m_matchStart, i});
                m_nextMatchFrom = i;
                if (!m_password)
                    m_password = m_text.sliced(m_tokenStart, i - m_tokenStart);
            }
        }
        // A match can begin only at a word that a blank follows.
        if (m_phase == Phase::none && blank && wordEndsAt(m_text, i) &&
            i - kWord.size() >= m_nextMatchFrom) {
            m_phase = Phase::blanks;
            m_matchStart = i - kWord.size();
        }

        // What a match still to be completed could begin with: the word before
        // the blanks at the end, or a word in the run at the end.
        if (token) {
            if (m_runStart < 0) {
                m_runStart = i;
                m_wordInRun = -1;
            }
            if (m_wordInRun < 0 && i + 1 - m_runStart >= kWord.size() && wordEndsAt(m_text, i + 1))
                m_wordInRun = i + 1 - kWord.size();
            if (m_tokenLikeLineStart < 0 && i + 1 - m_runStart >= kTokenMinimum)
                m_tokenLikeLineStart = m_lineStart;
        } else if (blank) {
            if (m_runStart >= 0) {
                m_wordBeforeBlanks = wordEndsAt(m_text, i) ? i - kWord.size() : -1;
                m_wordLineStart = m_lineStart;
                m_runStart = -1;
            }
        } else {
            m_runStart = -1;
            m_wordBeforeBlanks = -1;
        }
        if (c == QLatin1Char('\n'))
            m_lineStart = i + 1;
    }
    m_scanned = m_text.size();
}

std::optional<qsizetype> ServeConsole::pendingLineStart() const {
    if (m_wordBeforeBlanks >= 0)
        return m_wordLineStart;
    if (m_runStart >= 0 && m_wordInRun >= 0)
        return m_lineStart;
    return std::nullopt;
}

bool ServeConsole::holdsSecret(QStringView line) const {
    return (!m_withheld.isEmpty() && line.contains(m_withheld)) ||
           (m_password && line.contains(*m_password));
}

void ServeConsole::release(qsizetype end) {
    if (end <= m_logged)
        return;
    QString out;
    // The matches are in order and do not overlap.
    qsizetype span = 0;
    for (qsizetype start = m_logged; start < end;) {
        const qsizetype newline = m_text.indexOf(QLatin1Char('\n'), start);
        // The line with its line feed, when it has one within `end`.
        const qsizetype stop = newline >= 0 && newline < end ? newline + 1 : end;
        const QStringView line = QStringView(m_text).sliced(start, stop - start);
        while (span < m_spans.size() && m_spans.at(span).end <= start)
            ++span;
        const bool touched = span < m_spans.size() && m_spans.at(span).start < stop;
        if (!touched && !holdsSecret(line))
            out += line;
        start = stop;
    }
    m_logged = end;
    // A match that goes on past `end` still withholds lines of the next release.
    while (!m_spans.isEmpty() && m_spans.first().end <= m_logged)
        m_spans.removeFirst();
    appendToLog(m_logPath, out.toUtf8());
}
