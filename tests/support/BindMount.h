#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder shown a second time, on a temp folder, by a bind mount: the same
// folders under other paths, with no link to resolve. Needs root; without it
// mount() fails and reason() says why, for QSKIP.
class BindMount {
public:
    BindMount();
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mount(const QString& folder);
    QString path() const { return m_dir.path(); }
    const QString& reason() const { return m_reason; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
