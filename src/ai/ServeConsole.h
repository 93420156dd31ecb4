#pragma once

#include "platform/Utf8.h"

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
    // Writes the undecided lines in [m_logged, end) to the log, except withheld
    // ones, and moves m_logged to `end`.
    void release(qsizetype end);
    // Where a password match may still begin that more output would complete, or
    // the text's size when none can.
    qsizetype pendingMatchStart() const;
    qsizetype lineStart(qsizetype position) const;
    // Where the first run of password characters long enough to hold the password
    // begins at or after m_logged, or the text's size when there is none.
    qsizetype firstTokenLike();
    bool holdsSecret(QStringView line) const;

    QString m_logPath;
    QString m_withheld;
    Utf8::StreamDecoder m_decoder;
    QString m_text;
    // Everything before it has been written or left out; always at a line start.
    qsizetype m_logged = 0;
    // Where the search for matches touching undecided lines starts.
    qsizetype m_scanFrom = 0;
    // Where firstTokenLike() found its run; -1 while there is none.
    qsizetype m_tokenLikeAt = -1;
    std::optional<QString> m_password;
    bool m_collecting = true;
};
