/*
 * Writes a shell script that logs its third argument, the path, and then becomes the real du
 * through exec, so output and exit code are du's own. The script is put in force through
 * ToolPaths::setCurrent() as the constructor's last step, so a failure before it changes no paths
 * and leaves ready() false. The destructor restores the saved paths.
 */
#include "RecordingDu.h"

#include <QFile>

RecordingDu::RecordingDu(const QString& folder)
    : m_saved(ToolPaths::current()), m_log(folder + QStringLiteral("/du-runs")) {
    QFile::remove(m_log);
    QFile script(folder + QStringLiteral("/recording du"));
    // Called as "du -sk -- PATH".
    const QByteArray text = "#!/bin/sh\nprintf '%s\\n' \"$3\" >> '" + QFile::encodeName(m_log) +
                            "'\nexec '" + QFile::encodeName(m_saved.du) + "' \"$@\"\n";
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return;
    script.close();
    if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    ToolPaths recording = m_saved;
    recording.du = script.fileName();
    ToolPaths::setCurrent(recording);
    m_ready = true;
}

RecordingDu::~RecordingDu() {
    ToolPaths::setCurrent(m_saved);
}

QStringList RecordingDu::measured() const {
    QFile runs(m_log);
    if (!runs.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(runs.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
