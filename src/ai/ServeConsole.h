#pragma once

#include "platform/Utf8.h"

#include <QList>
#include <QString>

#include <optional>

class QByteArray;

// The console output of the agent server while it starts: collected, searched for
// the server's password and copied to the log file in whole lines. A line that a
// password match touches (the word and the token may stand on two lines), or that
// holds the captured password or the API key anywhere, never reaches the log,
// however the output is cut into chunks.
class ServeConsole {
public:
    // `withheld`: a secret that must not reach the log either (the API key); may be empty.
    ServeConsole(const QString& logPath, const QString& withheld);

    // One chunk read from the console. Empty chunks and chunks that are not UTF-8
    // are ignored; a character split between chunks is joined. Nothing is kept
    // once collecting has stopped.
    void feed(const QByteArray& chunk);

    // Stops collecting: what is still held goes to the log, unless it carries a secret
    // or may be the start of the password.
    void stopCollecting();

    bool isCollecting() const { return m_collecting; }
    std::optional<QString> password() const { return m_password; }
    QString collected() const { return m_text; }

    // Empties the log file and writes `header`; the file gets permission 0600.
    // Failures are ignored.
    static void startLog(const QString& logPath, const QByteArray& header);

private:
    // A password match, from the word to the end of the token.
    struct Span {
        qsizetype start;
        qsizetype end;
    };

    // Reads the text added since the last call, once: line ends, password
    // matches, and the runs that hold lines back.
    void scan();
    // Where the line begins in which a password match may still begin that more
    // output would complete; absent when none can.
    std::optional<qsizetype> pendingLineStart() const;
    // Writes the undecided lines in [m_logged, end) to the log, except withheld
    // ones, and moves m_logged to `end`.
    void release(qsizetype end);
    bool holdsSecret(QStringView line) const;

    QString m_logPath;
    QString m_withheld;
    Utf8::StreamDecoder m_decoder;
    QString m_text;
    // Everything before it has been written or left out; always at a line start.
    qsizetype m_logged = 0;
    std::optional<QString> m_password;
    bool m_collecting = true;

    // What scan() has read of m_text, and where the line it reads begins.
    qsizetype m_scanned = 0;
    qsizetype m_lineStart = 0;
    // The run of password characters at the end of what was read: its start
    // (-1 when the text read does not end in one) and where "Password" first
    // stands in it (-1 when nowhere).
    qsizetype m_runStart = -1;
    qsizetype m_wordInRun = -1;
    // "Password" right before the blanks that end the text read, or that stand
    // before its last run; -1 when there is none. With the line it is on.
    qsizetype m_wordBeforeBlanks = -1;
    qsizetype m_wordLineStart = 0;
    // The match being read: none, in its blanks, or in its token (from m_tokenStart).
    enum class Phase { none, blanks, token };
    Phase m_phase = Phase::none;
    qsizetype m_matchStart = 0;
    qsizetype m_tokenStart = 0;
    // Matches do not overlap: the next one begins at or after this.
    qsizetype m_nextMatchFrom = 0;
    // Complete matches that still reach lines not yet written.
    QList<Span> m_spans;
    // The line that holds the first run long enough to hold the password; -1
    // while there is none.
    qsizetype m_tokenLikeLineStart = -1;
};
