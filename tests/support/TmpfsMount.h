#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

// A fresh tmpfs mounted on a temp folder: a file system other than the home
// folder's, as an external disk would be. Mounting needs root; without it,
// mount() fails and reason() says why, for QSKIP.
class TmpfsMount {
public:
    TmpfsMount();
    // The mount folder made inside `parent` instead of the temp folder.
    explicit TmpfsMount(const QString& parent);
    // Mounted over an existing folder itself, hiding what it holds, as a disk
    // mounted on a folder that is in use.
    struct Over {
        QString folder;
    };
    explicit TmpfsMount(Over over);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // `size` as tmpfs takes it, such as "64m".
    bool mount(const QString& size = QStringLiteral("64m"), bool readOnly = false);
    // Remounts read-only or writable, as a disk that the system turns read-only.
    bool setReadOnly(bool readOnly);
    // Fills the room left with a file "fill", as a disk that has run full, but
    // for `leaving` bytes (whole pages); true when it took all it could.
    bool fillUp(qint64 leaving = 0) const;
    QString path() const { return m_dir ? m_dir->path() : m_folder; }
    const QString& reason() const { return m_reason; }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_folder;
    bool m_mounted = false;
    QString m_reason;
};
