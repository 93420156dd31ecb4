#pragma once

#include "platform/ToolPaths.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real sshd on 127.0.0.1 for tests, with its own host and user keys in a temp
// folder, and an ssh client config for it. Logins run every command through a
// wrapper that sets HOME to remoteHome(), so the remote side writes only there.
// Point the code under test at it with toolPaths() (ssh's "-F <config>"); the
// real ~/.ssh is never read or written.
class LoopbackSshd {
public:
    LoopbackSshd();
    ~LoopbackSshd();
    LoopbackSshd(const LoopbackSshd&) = delete;
    LoopbackSshd& operator=(const LoopbackSshd&) = delete;

    // Starts the server; false, with the reason in errorText(), when this
    // machine cannot run one.
    bool start();
    const QString& errorText() const { return m_error; }

    // The ssh host name the client config knows.
    static QString hostAlias() { return QStringLiteral("ov-sshd"); }
    int port() const { return m_port; }
    qint64 serverPid() const { return m_server.processId(); }
    QString configFile() const;
    QString remoteHome() const;
    // The paths in force with "-F <config>" as the extra ssh options.
    ToolPaths toolPaths() const;
    // As toolPaths(), with an ssh that sends at most kPacedBytesPerSecond: a
    // transfer of a few MiB then lasts seconds however fast the disks are, so
    // a stop or a dropped connection lands while it runs, and it still ends
    // by itself when none comes.
    ToolPaths pacedToolPaths() const;
    static constexpr qint64 kPacedBytesPerSecond = 1 << 20;

    // Empties the client's known-hosts file, so the server's key is unseen.
    void forgetHostKey() const;
    // Puts the server's key back as the only known host key (as after start()).
    bool trustHostKey() const;
    // The PATH of later remote commands, for a remote side that lacks a tool or
    // has a stand-in of it; empty gives back the server's own.
    bool setRemotePath(const QString& path) const;

    // Plays a host that stops answering in the middle of a session (network
    // gone, machine asleep): waits until a session runs `program`, then stops
    // (SIGSTOP) every process of the server's sessions, while the server
    // itself still takes new connections. False when no session ran it in time.
    bool freezeSessions(const QByteArray& program);
    // Lets the stopped processes go on; the destructor does it too.
    void thawSessions();

private:
    QString path(const QString& name) const;
    bool prepare();
    bool launch();
    bool canLogIn();
    bool runKeygen(const QString& name);

    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
    QString m_error;
    QList<qint64> m_frozen;
};
