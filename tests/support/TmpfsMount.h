#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh tmpfs mounted on a temp folder: a file system other than the home
// folder's, as an external disk would be. Mounting needs root; without it,
// mount() fails and reason() says why, for QSKIP.
class TmpfsMount {
public:
    TmpfsMount() = default;
    // The mount folder made inside `parent` instead of the temp folder.
    explicit TmpfsMount(const QString& parent);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // `size` as tmpfs takes it, such as "64m".
    bool mount(const QString& size = QStringLiteral("64m"), bool readOnly = false);
    // Remounts read-only or writable, as a disk that the system turns read-only.
    bool setReadOnly(bool readOnly);
    QString path() const { return m_dir.path(); }
    const QString& reason() const { return m_reason; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
