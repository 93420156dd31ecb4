/*
 * Writes a shell script that logs its arguments and then becomes the real ssh through exec, so
 * streams and exit code are ssh's own. The paths in force stay untouched: only code given
 * toolPaths() uses the script.
 */
#include "RecordingSsh.h"

#include <QFile>

namespace {

QByteArray shellQuoted(QByteArray text) {
    text.replace("'", "'\\''");
    return '\'' + text + '\'';
}

} // namespace

RecordingSsh::RecordingSsh(const QString& folder, const ToolPaths& tools)
    : m_tools(tools), m_log(folder + QStringLiteral("/ssh-runs")) {
    QFile::remove(m_log);
    QFile script(folder + QStringLiteral("/recording-ssh"));
    const QByteArray text = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " +
                            shellQuoted(QFile::encodeName(m_log)) + "\nexec " +
                            shellQuoted(QFile::encodeName(tools.ssh)) + " \"$@\"\n";
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return;
    script.close();
    if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    // Set only once the script is complete and executable; after a failure toolPaths() still names
    // the ssh it was given.
    m_tools.ssh = script.fileName();
    m_ready = true;
}

QStringList RecordingSsh::runs() const {
    QFile log(m_log);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList RecordingSsh::presenceQueries() const {
    return runs().filter(QStringLiteral("QX_EXISTS"));
}
