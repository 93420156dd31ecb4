#pragma once

#include "platform/ToolPaths.h"

#include <QString>
#include <QStringList>

// An ssh that notes the arguments of each run, then runs the ssh of `tools`
// with them: what a transfer or a query asked of the host can be counted.
class RecordingSsh {
public:
    // The script and its notes are kept in `folder`.
    RecordingSsh(const QString& folder, const ToolPaths& tools);
    RecordingSsh(const RecordingSsh&) = delete;
    RecordingSsh& operator=(const RecordingSsh&) = delete;

    bool ready() const { return m_ready; }
    // `tools` with this ssh.
    const ToolPaths& toolPaths() const { return m_tools; }
    // One line per run so far, its arguments joined by blanks, in the order
    // the runs began.
    QStringList runs() const;
    // The runs that asked whether names are in the target's folder.
    QStringList presenceQueries() const;

private:
    ToolPaths m_tools;
    QString m_log;
    bool m_ready = false;
};
