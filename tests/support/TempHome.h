#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away home folder: HOME and the XDG folders point inside it for the
// whole test process, so nothing touches the real user's files.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    // `relative` resolved inside the home folder.
    QString file(const QString& relative) const;
    // Writes `bytes` to `relative`, creating parent folders.
    QString writeFile(const QString& relative, const QByteArray& bytes) const;
    QString makeDir(const QString& relative) const;

    static TempHome* instance();

private:
    QTemporaryDir m_dir;
};
