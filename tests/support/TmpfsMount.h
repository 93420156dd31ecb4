#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh tmpfs mounted on a temp folder: a file system other than the home
// folder's, as an external disk would be. Mounting needs root; without it,
// mount() fails and reason() says why, for QSKIP.
class TmpfsMount {
public:
    TmpfsMount() = default;
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // `size` as tmpfs takes it, such as "64m".
    bool mount(const QString& size = QStringLiteral("64m"));
    QString path() const { return m_dir.path(); }
    const QString& reason() const { return m_reason; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
