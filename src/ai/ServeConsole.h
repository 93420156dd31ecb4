#pragma once

#include "platform/Utf8.h"

#include <QString>
#include <QStringView>

#include <deque>
#include <optional>

class QByteArray;

// The console output of the agent server while it starts: collected, searched for
// the server's password and copied to the log file in whole lines. A line that a
// password match touches (the word and the token may stand on two lines), or that
// holds the captured password or the API key anywhere, never reaches the log,
// however the output is cut into chunks.
//
// A server may print without end. The password is looked for in all of it, but
// what is collected, and what reaches the log, is the output's first and last
// kKeptCharacters characters, with a line that says how much was left out between
// them. In the log, lines past the first part wait until collecting stops, when it
// is known which of them are the last.
class ServeConsole {
public:
    static constexpr qsizetype kKeptCharacters = 128 * 1024;
    // A longer run after the word is not taken as the password: none is near it.
    static constexpr qsizetype kTokenLimit = 4096;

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
    // The output's first and last part, and between them, when something was left
    // out, a line that says how much.
    QString collected() const { return m_collected.text(); }

    // Empties the log file and writes `header`; the file gets permission 0600.
    // Failures are ignored.
    static void startLog(const QString& logPath, const QByteArray& header);

private:
    // A complete line, the unfinished one, or lines left out. Positions count
    // characters from the start of the output.
    struct Line {
        qint64 start = 0;
        qint64 end = 0;       // after its line feed
        QString text;         // empty when left out
        bool omitted = false; // too long to keep: never written
        bool touched = false; // a password match reaches into it
    };

    // The first and last part of a text that grows.
    struct Kept {
        QString head;
        QString tail; // holds up to twice the kept part, so that it is cut rarely
        qint64 dropped = 0;

        void append(QStringView text);
        QString text() const;
    };

    // The two readings of each chunk: into lines, then character by character for
    // the password and for where a match may still begin.
    void addLines(QStringView text);
    void scan(QStringView text);
    void endLine();
    void keepInTail(Line line);
    // Marks the lines that the match [start, end) reaches.
    void touch(qint64 start, qint64 end);
    // Where the line begins in which a password match may still begin that more
    // output would complete; absent when none can.
    std::optional<qint64> pendingLineStart() const;
    bool holdsSecret(QStringView line) const;
    // Appends `line` to `out` unless it is withheld; a run left out before it
    // becomes one line that says so.
    void write(const Line& line, QString& out, qint64& leftOut) const;

    QString m_logPath;
    QString m_withheld;
    Utf8::StreamDecoder m_decoder;
    Kept m_collected;
    std::optional<QString> m_password;
    bool m_collecting = true;

    // Lines of the first part not yet written, in order.
    std::deque<Line> m_head;
    // Lines past the first part: the last kKeptCharacters characters of them.
    std::deque<Line> m_tail;
    qint64 m_tailCharacters = 0;
    // The lines past the first part that were left out before m_tail's first.
    qint64 m_tailDropped = 0;
    Line m_current;

    // What scan() has read, and where the line it reads begins.
    qint64 m_scanned = 0;
    qint64 m_lineStart = 0;
    // How much of "Password" the text read ends in, and where the word last ended.
    qsizetype m_wordMatched = 0;
    qint64 m_wordEnd = -1;
    // The run of password characters at the end of what was read: its start
    // (-1 when the text read does not end in one) and where "Password" first
    // stands in it (-1 when nowhere).
    qint64 m_runStart = -1;
    qint64 m_wordInRun = -1;
    // "Password" right before the blanks that end the text read, or that stand
    // before its last run; -1 when there is none. With the line it is on.
    qint64 m_wordBeforeBlanks = -1;
    qint64 m_wordLineStart = 0;
    // The match being read: none, in its blanks, or in its token (from m_tokenStart,
    // its first characters in m_token).
    enum class Phase { none, blanks, token };
    Phase m_phase = Phase::none;
    qint64 m_matchStart = 0;
    qint64 m_tokenStart = 0;
    QString m_token;
    // Matches do not overlap: the next one begins at or after this.
    qint64 m_nextMatchFrom = 0;
    // The line that holds the first run long enough to hold the password; -1
    // while there is none.
    qint64 m_tokenLikeLineStart = -1;
};
