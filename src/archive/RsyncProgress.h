#pragma once

#include "platform/Utf8.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Turns the chunks of rsync's "--progress" output into the fraction of a
// transfer's bytes that has arrived. Fed from one thread, chunk after chunk.
class RsyncProgress {
public:
    using Report = std::function<void(double fraction)>;

    static constexpr qsizetype kBufferLimit = 8192;
    static constexpr double kReportStep = 0.002;

    // A total below 1 counts as 1.
    RsyncProgress(qint64 totalBytes, Report report);

    void feed(const QByteArray& chunk);
    // The end of the stream: a CR held back at the end of the last chunk ends
    // its line.
    void finish();

private:
    void takeLines(bool streamEnded);
    void handleLine(QStringView line);

    Utf8::StreamDecoder m_decoder;
    QString m_buffer;
    qint64 m_total;
    qint64 m_fileBytesDone = 0;
    qint64 m_currentFileBytes = 0;
    double m_lastReported = 0.0;
    Report m_report;
};
