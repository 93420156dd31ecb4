#pragma once

#include "platform/CharacterTally.h"
#include "platform/Utf8.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Turns the chunks of rsync's "--progress" output into the fraction of a
// transfer's bytes that has arrived. Fed from one thread, chunk after chunk.
class RsyncProgress {
public:
    using Report = std::function<void(double fraction)>;

    // The unfinished line is dropped beyond this many user-perceived characters,
    // or beyond this many UTF-16 code units: room for as many characters of one
    // code point each, from any plane.
    static constexpr qsizetype kBufferLimit = 8192;
    static constexpr qsizetype kBufferUnitLimit = 2 * kBufferLimit;
    static constexpr double kReportStep = 0.002;

    // A total below 1 counts as 1.
    RsyncProgress(qint64 totalBytes, Report report);

    void feed(const QByteArray& chunk);
    // The end of the stream: a CR held back at the end of the last chunk ends
    // its line.
    void finish();
    // UTF-16 code units of the unfinished line kept for the next chunk.
    qsizetype pendingSize() const { return m_buffer.size(); }

private:
    void takeLines(bool streamEnded);
    void handleLine(QStringView line);

    Utf8::StreamDecoder m_decoder;
    QString m_buffer;
    // Code units at the start of m_buffer already searched for line ends.
    qsizetype m_searched = 0;
    // The characters of the unfinished line, counted as it grows.
    CharacterTally m_lineCharacters;
    // The line before a CR held back is already over a limit: if an LF follows,
    // the line goes on and is dropped then.
    bool m_overLimitBeforeHeldCR = false;
    qint64 m_total;
    qint64 m_fileBytesDone = 0;
    qint64 m_currentFileBytes = 0;
    double m_lastReported = 0.0;
    Report m_report;
};
