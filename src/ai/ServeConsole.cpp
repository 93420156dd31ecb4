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
// character, so that what is held back is never searched again, and what has
// gone by is never needed again.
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

QString omissionLine(qint64 characters) {
    return QStringLiteral("…（此处省略 %1 个字符）…\n").arg(characters);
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

void ServeConsole::Kept::append(QStringView text) {
    qsizetype room = kKeptCharacters - head.size();
    if (room > 0) {
        // A character's two halves stay together.
        if (room < text.size() && text.at(room - 1).isHighSurrogate())
            --room;
        head += text.left(room);
        text = text.sliced(std::min(room, text.size()));
    }
    if (text.isEmpty())
        return;
    tail += text;
    if (tail.size() > 2 * kKeptCharacters) {
        qsizetype cut = tail.size() - kKeptCharacters;
        if (tail.at(cut).isLowSurrogate())
            ++cut;
        tail.remove(0, cut);
        dropped += cut;
    }
}

QString ServeConsole::Kept::text() const {
    qsizetype cut = std::max<qsizetype>(0, tail.size() - kKeptCharacters);
    if (cut > 0 && tail.at(cut).isLowSurrogate())
        ++cut;
    if (dropped + cut == 0)
        return head + tail;
    // On a line of its own, wherever the first part ends.
    return head + QLatin1Char('\n') + omissionLine(dropped + cut) + tail.sliced(cut);
}

void ServeConsole::feed(const QByteArray& chunk) {
    if (!m_collecting || chunk.isEmpty())
        return;
    const QString text = m_decoder.feed(chunk);
    if (m_decoder.lastChunkInvalid())
        return;
    m_collected.append(text);
    addLines(text);
    scan(text);
    // Complete lines of the first part go out, except from where a match may
    // still begin, and, until the password is known, from the first line with a
    // run that could be it (or hold it): that line waits, and so does everything
    // after it, to keep the log in order.
    qint64 end = m_current.start;
    if (const std::optional<qint64> pending = pendingLineStart())
        end = std::min(end, *pending);
    if (!m_password && m_tokenLikeLineStart >= 0)
        end = std::min(end, m_tokenLikeLineStart);
    QString out;
    qint64 leftOut = 0;
    while (!m_head.empty() && m_head.front().start < end) {
        write(m_head.front(), out, leftOut);
        m_head.pop_front();
    }
    appendToLog(m_logPath, out.toUtf8());
}

void ServeConsole::stopCollecting() {
    if (!m_collecting)
        return;
    m_collecting = false;
    const qint64 end = pendingLineStart().value_or(m_scanned + 1);
    QString out;
    qint64 leftOut = 0;
    for (const Line& line : m_head) {
        if (line.start < end)
            write(line, out, leftOut);
    }
    leftOut += m_tailDropped;
    for (const Line& line : m_tail) {
        if (line.start < end)
            write(line, out, leftOut);
    }
    if (m_current.start < end && m_current.end > m_current.start)
        write(m_current, out, leftOut);
    if (leftOut > 0)
        out += omissionLine(leftOut);
    appendToLog(m_logPath, out.toUtf8());
    m_head.clear();
    m_tail.clear();
    m_current = Line();
    m_token.clear();
}

void ServeConsole::write(const Line& line, QString& out, qint64& leftOut) const {
    if (line.omitted) {
        leftOut += line.end - line.start;
        return;
    }
    if (line.touched || holdsSecret(line.text))
        return;
    if (leftOut > 0)
        out += omissionLine(leftOut);
    leftOut = 0;
    out += line.text;
}

void ServeConsole::addLines(QStringView text) {
    while (!text.isEmpty()) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'));
        const QStringView piece = newline < 0 ? text : text.first(newline + 1);
        m_current.end += piece.size();
        if (!m_current.omitted && m_current.text.size() + piece.size() > kKeptCharacters) {
            // Too long to keep whole, and a part of it might hold part of a secret.
            m_current.omitted = true;
            m_current.text = QString();
        }
        if (!m_current.omitted)
            m_current.text += piece;
        if (newline < 0)
            return;
        endLine();
        text = text.sliced(newline + 1);
    }
}

void ServeConsole::endLine() {
    Line line = std::move(m_current);
    m_current = Line();
    m_current.start = m_current.end = line.end;
    if (line.end <= kKeptCharacters)
        m_head.push_back(std::move(line));
    else
        keepInTail(std::move(line));
}

void ServeConsole::keepInTail(Line line) {
    if (line.omitted && !m_tail.empty() && m_tail.back().omitted) {
        m_tail.back().end = line.end;
        return;
    }
    m_tailCharacters += line.text.size();
    m_tail.push_back(std::move(line));
    while (m_tailCharacters > kKeptCharacters) {
        const Line& first = m_tail.front();
        m_tailDropped += first.end - first.start;
        m_tailCharacters -= first.text.size();
        m_tail.pop_front();
    }
}

void ServeConsole::touch(qint64 start, qint64 end) {
    if (m_current.start < end)
        m_current.touched = true;
    // The lines before it, from the last, as far back as the match reaches.
    for (std::deque<Line>* lines : {&m_tail, &m_head}) {
        for (auto it = lines->rbegin(); it != lines->rend(); ++it) {
            if (it->end <= start)
                return;
            if (it->start < end)
                it->touched = true;
        }
    }
}

void ServeConsole::scan(QStringView text) {
    for (const QChar c : text) {
        const qint64 i = m_scanned++;
        const bool token = isPasswordCharacter(c);
        const bool blank = !token && isPatternBlank(c);
        // "Password" ends right before c, or with it. The word has no part that
        // begins it again, so a mismatch starts over.
        const bool wordBefore = m_wordEnd == i;
        m_wordMatched = c == kWord[m_wordMatched] ? m_wordMatched + 1 : (c == kWord[0] ? 1 : 0);
        if (m_wordMatched == kWord.size()) {
            m_wordEnd = i + 1;
            m_wordMatched = 0;
        }
        const bool wordThrough = m_wordEnd == i + 1;

        // The match being read goes on, or ends here.
        if (m_phase == Phase::blanks && !blank) {
            m_phase = token ? Phase::token : Phase::none;
            m_tokenStart = i;
            m_token.clear();
        } else if (m_phase == Phase::token && !token) {
            m_phase = Phase::none;
            const qint64 length = i - m_tokenStart;
            if (length >= kTokenMinimum && length <= kTokenLimit) {
                touch(m_matchStart, i);
                m_nextMatchFrom = i;
                if (!m_password)
                    m_password = m_token;
            }
        }
        if (m_phase == Phase::token && m_token.size() < kTokenLimit)
            m_token.append(c);
        // A match can begin only at a word that a blank follows.
        if (m_phase == Phase::none && blank && wordBefore && i - kWord.size() >= m_nextMatchFrom) {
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
            if (m_wordInRun < 0 && i + 1 - m_runStart >= kWord.size() && wordThrough)
                m_wordInRun = i + 1 - kWord.size();
            if (m_tokenLikeLineStart < 0 && i + 1 - m_runStart >= kTokenMinimum)
                m_tokenLikeLineStart = m_lineStart;
        } else if (blank) {
            if (m_runStart >= 0) {
                m_wordBeforeBlanks = wordBefore ? i - kWord.size() : -1;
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
}

std::optional<qint64> ServeConsole::pendingLineStart() const {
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
