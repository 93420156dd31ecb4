#pragma once

#include "telemetry/Analytics.h"

#include <QString>
#include <QStringList>

// The usage events the process's recorder took since the last mark(), as text
// lines without their times ("name {key=value,...}").
class RecordedEvents {
public:
    void mark() {
        m_mark = QStringLiteral("test_mark%1").arg(++m_count);
        Analytics::shared().track(m_mark);
    }

    QStringList sinceMark() const {
        const QStringList lines = Analytics::shared().recentSnapshot(int(Analytics::kRecentLimit));
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines[i].endsWith(QLatin1Char(' ') + m_mark)) {
                QStringList after = lines.mid(i + 1);
                for (QString& line : after)
                    line = line.section(QLatin1Char(' '), 1);
                return after;
            }
        }
        return {QStringLiteral("mark lost")};
    }

private:
    QString m_mark;
    int m_count = 0;
};
