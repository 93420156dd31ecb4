#include "ai/ServeConsole.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The patterns are never destroyed: a server's console may still be read while
// the process ends.
const QRegularExpression& passwordPattern() {
    static const QRegularExpression& pattern =
        *new QRegularExpression(QStringLiteral("Password\\s+([A-Za-z0-9_\\-]{16,})"),
                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A run that could be the password, or hold it: until the password is known, a
// line with one waits, and so does everything after it, to keep the log in order.
const QRegularExpression& tokenLikePattern() {
    static const QRegularExpression& pattern = *new QRegularExpression(
        QStringLiteral("[A-Za-z0-9_\\-]{16,}"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The word, blanks and token characters running to the very end of the text.
const QRegularExpression& pendingPattern() {
    static const QRegularExpression& pattern =
        *new QRegularExpression(QStringLiteral("Password\\s*[A-Za-z0-9_\\-]*\\z"),
                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void appendToLog(const QString& logPath, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    QFile file(logPath);
    // The permission applies when the file has to be created.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
        file.write(bytes);
}

} // namespace

ServeConsole::ServeConsole(const QString& logPath, const QString& withheld)
    : m_logPath(logPath), m_withheld(withheld) {}

void ServeConsole::startLog(const QString& logPath, const QByteArray& header) {
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly))
        return;
    file.setPermissions(kOwnerOnly);
    file.write(header);
}

void ServeConsole::feed(const QByteArray& chunk) {
    if (!m_collecting || chunk.isEmpty())
        return;
    const QString text = m_decoder.feed(chunk);
    if (m_decoder.lastChunkInvalid())
        return;
    m_text += text;
    // Output before m_logged holds no match, so the search can start there. A
    // token that runs to the end of what has arrived may go on in the next chunk.
    if (!m_password) {
        const QRegularExpressionMatch match = passwordPattern().match(m_text, m_logged);
        if (match.hasMatch() && match.capturedEnd() < m_text.size())
            m_password = match.captured(1);
    }
    const qsizetype completeLines = m_text.lastIndexOf(QLatin1Char('\n')) + 1;
    qsizetype end = std::min(completeLines, lineStart(pendingMatchStart()));
    if (!m_password)
        end = std::min(end, lineStart(firstTokenLike()));
    release(end);
}

void ServeConsole::stopCollecting() {
    if (!m_collecting)
        return;
    m_collecting = false;
    const qsizetype pending = pendingMatchStart();
    release(pending < m_text.size() ? lineStart(pending) : m_text.size());
}

qsizetype ServeConsole::pendingMatchStart() const {
    const QRegularExpressionMatch match = pendingPattern().match(m_text, m_logged);
    return match.hasMatch() ? match.capturedStart() : m_text.size();
}

qsizetype ServeConsole::firstTokenLike() {
    // The text only grows, so a run once found stays the first one.
    if (m_tokenLikeAt < 0) {
        const QRegularExpressionMatch match = tokenLikePattern().match(m_text, m_logged);
        if (match.hasMatch())
            m_tokenLikeAt = match.capturedStart();
    }
    return m_tokenLikeAt < 0 ? m_text.size() : m_tokenLikeAt;
}

bool ServeConsole::holdsSecret(QStringView line) const {
    return (!m_withheld.isEmpty() && line.contains(m_withheld)) ||
           (m_password && line.contains(*m_password));
}

qsizetype ServeConsole::lineStart(qsizetype position) const {
    return position == 0 ? 0 : m_text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
}

void ServeConsole::release(qsizetype end) {
    if (end <= m_logged)
        return;
    struct Span {
        qsizetype start;
        qsizetype end;
    };
    QList<Span> matches;
    for (auto it = passwordPattern().globalMatch(m_text, std::min(m_scanFrom, m_logged));
         it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() >= end)
            break;
        matches.append({match.capturedStart(), match.capturedEnd()});
    }
    // A match that goes on past `end` still withholds lines of the next release.
    m_scanFrom = !matches.isEmpty() && matches.last().end > end ? matches.last().start : end;

    QString out;
    for (qsizetype start = m_logged; start < end;) {
        const qsizetype newline = m_text.indexOf(QLatin1Char('\n'), start);
        // The line with its line feed, when it has one within `end`.
        const qsizetype stop = newline >= 0 && newline < end ? newline + 1 : end;
        const QStringView line = QStringView(m_text).sliced(start, stop - start);
        const bool touched = std::any_of(matches.cbegin(), matches.cend(), [&](const Span& match) {
            return match.start < stop && match.end > start;
        });
        if (!touched && !holdsSecret(line))
            out += line;
        start = stop;
    }
    m_logged = end;
    appendToLog(m_logPath, out.toUtf8());
}
