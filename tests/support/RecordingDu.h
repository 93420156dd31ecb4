#pragma once

#include "platform/ToolPaths.h"

#include <QString>
#include <QStringList>

// For its lifetime the disk-usage program the engines run is a script that
// notes each path it is asked to measure and then runs the real one on it.
class RecordingDu {
public:
    // The script and its notes are kept in `folder`.
    explicit RecordingDu(const QString& folder);
    ~RecordingDu();
    RecordingDu(const RecordingDu&) = delete;
    RecordingDu& operator=(const RecordingDu&) = delete;

    bool ready() const { return m_ready; }
    // The paths measured so far, in the order of the runs.
    QStringList measured() const;

private:
    ToolPaths m_saved;
    QString m_log;
    bool m_ready = false;
};
