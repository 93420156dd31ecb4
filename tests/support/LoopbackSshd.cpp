/*
 * Builds a private SSH setup in a temp folder, runs sshd from it as a child process and proves
 * that a login works. start() calls prepare() once for the keys and scripts, then launch() until
 * one attempt listens, then canLogIn(); a step that fails leaves its reason in m_error. launch()
 * writes both configs, because the port it picks stands in each. freezeSessions() and
 * thawSessions() share m_frozen, the processes now stopped, and the destructor thaws them before
 * it ends the server.
 */
#include "LoopbackSshd.h"

#include "ProcessTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <algorithm>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");
const QString kKeygen = QStringLiteral("/usr/bin/ssh-keygen");
constexpr int kStartAttempts = 3;
constexpr int kStartMilliseconds = 10000;
constexpr int kSessionWaitMilliseconds = 60000;
// A session may fork while it is being stopped; a few passes catch its children.
constexpr int kFreezePasses = 8;

// The mode is set once the file is closed, so it holds whatever the umask is and also when an
// older file is overwritten.
bool writeText(const QString& file, const QString& text,
               QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(text.toUtf8());
    out.close();
    return out.setPermissions(permissions);
}

// A missing file and an empty one both give an empty array, so launch() can poll a log that does
// not exist yet.
QByteArray readAll(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Config files take a value with blanks only in double quotes.
QString quoted(const QString& value) {
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// Inside single quotes the shell gives no character a meaning but the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(QString value) {
    value.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// The client config logs in as the user this process runs as, since an sshd started without root
// can only serve its own user.
QString currentUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

// Port 0 lets the kernel choose. The probe closes on return, which frees the port for sshd to
// bind; 0 means that none could be had.
int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

// A blank in the folder name makes every path below need quoting, as real
// user paths may.
LoopbackSshd::LoopbackSshd() : m_dir(QDir::tempPath() + QStringLiteral("/ov sshd-XXXXXX")) {}

// A stopped process would stay behind after the server has gone, so thawing comes first. The
// server gets five seconds to end by itself, then is killed and waited for without limit; m_dir is
// destroyed after this body, so its files outlast the server.
LoopbackSshd::~LoopbackSshd() {
    thawSessions();
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(-1);
    }
}

QString LoopbackSshd::path(const QString& name) const {
    return m_dir.filePath(name);
}

QString LoopbackSshd::configFile() const {
    return path(QStringLiteral("ssh_config"));
}

QString LoopbackSshd::remoteHome() const {
    return path(QStringLiteral("remote-home"));
}

// Starts from the paths in force at the time of the call, so a tool replaced through
// ToolPaths::setCurrent() before then is kept.
ToolPaths LoopbackSshd::toolPaths() const {
    ToolPaths paths = ToolPaths::current();
    paths.sshExtraOptions = {QStringLiteral("-F"), configFile()};
    return paths;
}

ToolPaths LoopbackSshd::pacedToolPaths() const {
    ToolPaths paths = toolPaths();
    paths.ssh = path(QStringLiteral("paced-ssh"));
    return paths;
}

void LoopbackSshd::forgetHostKey() const {
    writeText(path(QStringLiteral("known_hosts")), QString());
}

// A public key file reads "type key comment", so the alias in front makes it a known_hosts line.
// The alias is enough without a port because the client config sets HostKeyAlias to it.
bool LoopbackSshd::trustHostKey() const {
    const QByteArray hostKey = readAll(path(QStringLiteral("host_key.pub")));
    return !hostKey.isEmpty() &&
           writeText(path(QStringLiteral("known_hosts")),
                     hostAlias() + QLatin1Char(' ') + QString::fromUtf8(hostKey));
}

// The wrapper reads this file at the start of each remote command, so a change needs no restart.
// Its "-s" test skips an empty file, which leaves PATH alone.
bool LoopbackSshd::setRemotePath(const QString& remotePath) const {
    return writeText(path(QStringLiteral("remote-path")),
                     remotePath.isEmpty() ? QString() : remotePath + QLatin1Char('\n'));
}

bool LoopbackSshd::freezeSessions(const QByteArray& program) {
    const qint64 server = serverPid();
    // Takes a new look at the process table on each call, as sessions come and go while the loop
    // below waits.
    const auto sessionRuns = [&] {
        const QList<qint64> sessions = ProcessTable::descendants(server);
        return std::any_of(sessions.cbegin(), sessions.cend(),
                           [&](qint64 pid) { return ProcessTable::programName(pid) == program; });
    };
    const QDeadlineTimer deadline(kSessionWaitMilliseconds);
    while (!sessionRuns()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    // A pass that stops nothing new ends the loop. If the first pass stops A and B but A had just
    // forked C, the second stops C and the third finds nothing. The server is not among its own
    // descendants, so it keeps running.
    for (int pass = 0; pass < kFreezePasses; ++pass) {
        bool stoppedMore = false;
        for (const qint64 pid : ProcessTable::descendants(server)) {
            // Stopped processes still count as descendants, so without the m_frozen check each
            // pass would stop them again and seem to make progress.
            if (!m_frozen.contains(pid) && ::kill(pid_t(pid), SIGSTOP) == 0) {
                m_frozen.append(pid);
                stoppedMore = true;
            }
        }
        if (!stoppedMore)
            break;
    }
    return true;
}

void LoopbackSshd::thawSessions() {
    for (const qint64 pid : std::as_const(m_frozen))
        ::kill(pid_t(pid), SIGCONT);
    // With the list empty, a later freezeSessions() can stop the same processes again.
    m_frozen.clear();
}

// Leaves the private key in a file called `name` and the public one in `name`.pub. Standard input
// is the null device, so a question from ssh-keygen meets end of file and cannot hang the test.
bool LoopbackSshd::runKeygen(const QString& name) {
    QProcess keygen;
    keygen.setStandardInputFile(QProcess::nullDevice());
    keygen.setProcessChannelMode(QProcess::MergedChannels);
    keygen.start(kKeygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                           QStringLiteral("-N"), QString(), QStringLiteral("-C"), name,
                           QStringLiteral("-f"), path(name)});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0) {
        m_error = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(keygen.readAll());
        return false;
    }
    return true;
}

// Does the work that does not depend on the port. The keys must come first: authorized_keys and
// known_hosts are both made from their .pub files.
bool LoopbackSshd::prepare() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temp folder");
        return false;
    }
    for (const QString& program : {kSshd, kKeygen}) {
        if (!QFileInfo(program).isExecutable()) {
            m_error = program + QStringLiteral(" is not installed");
            return false;
        }
    }
    // sshd started as root wants its privilege-separation folder.
    if (::geteuid() == 0 && !QDir().mkpath(QStringLiteral("/run/sshd"))) {
        m_error = QStringLiteral("cannot create /run/sshd");
        return false;
    }
    if (!runKeygen(QStringLiteral("host_key")) || !runKeygen(QStringLiteral("client_key")))
        return false;
    // The wrapper changes into this folder and exits with 1 when it cannot, so it must exist
    // before the first login.
    QDir().mkpath(remoteHome());

    const QString wrapper = path(QStringLiteral("force-command.sh"));
    // sshd runs this in place of the requested command, which it hands over in
    // SSH_ORIGINAL_COMMAND. A login without a command ends at once with 0, so nobody gets an
    // interactive shell. Both paths go into one arg() call, which never takes a "%2" inside the
    // first path for a place marker.
    const QString script =
        QStringLiteral("#!/bin/sh\n"
                       "HOME=%1\n"
                       "export HOME\n"
                       "if [ -s %2 ]; then\n"
                       "    read -r PATH <%2\n"
                       "    export PATH\n"
                       "fi\n"
                       "cd \"$HOME\" || exit 1\n"
                       "[ -n \"$SSH_ORIGINAL_COMMAND\" ] || exit 0\n"
                       "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n")
            .arg(shellQuoted(remoteHome()), shellQuoted(path(QStringLiteral("remote-path"))));
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Becomes a line such as: exec /usr/bin/perl '<folder>/paced-stdin.pl' 1048576 '<ssh>' "$@".
    // The ssh path is the one in force now, and a later change of ToolPaths does not reach the
    // script.
    const QString pacedSsh =
        QStringLiteral("#!/bin/sh\n"
                       "exec /usr/bin/perl %1 %2 %3 \"$@\"\n")
            .arg(shellQuoted(QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/paced-stdin.pl")))
            .arg(kPacedBytesPerSecond)
            .arg(shellQuoted(ToolPaths::current().ssh));
    if (!writeText(wrapper, script, executable) ||
        !writeText(path(QStringLiteral("paced-ssh")), pacedSsh, executable) ||
        !writeText(path(QStringLiteral("authorized_keys")),
                   QString::fromUtf8(readAll(path(QStringLiteral("client_key.pub")))))) {
        m_error = QStringLiteral("cannot write the fixture files");
        return false;
    }
    if (!trustHostKey()) {
        m_error = QStringLiteral("cannot write known_hosts");
        return false;
    }
    return true;
}

// Each call takes a new port and rewrites both configs. When it returns false no server is left
// running, so start() can call it again on the same m_server.
bool LoopbackSshd::launch() {
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free loopback port");
        return false;
    }
    const QString serverConfig = path(QStringLiteral("sshd_config"));
    // ForceCommand is handed to a shell and so gets shell quotes, while the other paths use the
    // config file's double quotes. StrictModes is off because sshd would otherwise judge the
    // owners and modes of the folders above authorized_keys, and a shared temp folder can fail
    // that. LogLevel must be at least INFO, or the "Server listening" line awaited below is not
    // logged.
    const QStringList serverLines{
        QStringLiteral("Port %1").arg(m_port),
        QStringLiteral("ListenAddress 127.0.0.1"),
        QStringLiteral("HostKey ") + quoted(path(QStringLiteral("host_key"))),
        QStringLiteral("PidFile ") + quoted(path(QStringLiteral("sshd.pid"))),
        QStringLiteral("AuthorizedKeysFile ") + quoted(path(QStringLiteral("authorized_keys"))),
        QStringLiteral("ForceCommand ") + shellQuoted(path(QStringLiteral("force-command.sh"))),
        QStringLiteral("PubkeyAuthentication yes"),
        QStringLiteral("PasswordAuthentication no"),
        QStringLiteral("KbdInteractiveAuthentication no"),
        QStringLiteral("UsePAM no"),
        QStringLiteral("StrictModes no"),
        QStringLiteral("PermitRootLogin prohibit-password"),
        QStringLiteral("AllowTcpForwarding no"),
        QStringLiteral("X11Forwarding no"),
        QStringLiteral("PrintMotd no"),
        QStringLiteral("PrintLastLog no"),
        QStringLiteral("MaxStartups 64"),
        QStringLiteral("LogLevel INFO"),
    };
    // HostKeyAlias makes ssh look the key up by alias, so known_hosts stays right when another
    // attempt changes the port. IdentitiesOnly keeps an agent's keys out, UpdateHostKeys keeps ssh
    // from adding to known_hosts after forgetHostKey(), and LogLevel ERROR keeps warnings out of
    // the output that canLogIn() compares.
    const QStringList clientLines{
        QStringLiteral("Host ") + hostAlias(),
        QStringLiteral("  HostName 127.0.0.1"),
        QStringLiteral("  Port %1").arg(m_port),
        QStringLiteral("  User ") + currentUser(),
        QStringLiteral("  IdentityFile ") + quoted(path(QStringLiteral("client_key"))),
        QStringLiteral("  IdentitiesOnly yes"),
        QStringLiteral("  HostKeyAlias ") + hostAlias(),
        QStringLiteral("  UserKnownHostsFile ") + quoted(path(QStringLiteral("known_hosts"))),
        QStringLiteral("  GlobalKnownHostsFile /dev/null"),
        QStringLiteral("  CheckHostIP no"),
        QStringLiteral("  UpdateHostKeys no"),
        QStringLiteral("  ControlMaster no"),
        QStringLiteral("  PasswordAuthentication no"),
        QStringLiteral("  KbdInteractiveAuthentication no"),
        QStringLiteral("  LogLevel ERROR"),
    };
    if (!writeText(serverConfig, serverLines.join(QLatin1Char('\n')) + QLatin1Char('\n')) ||
        !writeText(configFile(), clientLines.join(QLatin1Char('\n')) + QLatin1Char('\n'))) {
        m_error = QStringLiteral("cannot write the ssh configs");
        return false;
    }

    const QString log = path(QStringLiteral("sshd.log"));
    // Both streams append to the log, so the lines of a failed attempt would otherwise still be
    // there and muddle the check and the error text.
    QFile::remove(log);
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setStandardOutputFile(log, QIODevice::Append);
    m_server.setStandardErrorFile(log, QIODevice::Append);
    // "-D" keeps sshd in the foreground, so m_server is the listening process itself and
    // serverPid() is the root of its sessions. "-e" sends its log to standard error, and so into
    // the file.
    m_server.start(
        kSshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), serverConfig});
    if (!m_server.waitForStarted(kStartMilliseconds)) {
        m_error = QStringLiteral("sshd did not start: ") + m_server.errorString();
        return false;
    }
    const QByteArray listening =
        QStringLiteral("Server listening on 127.0.0.1 port %1").arg(m_port).toUtf8();
    const QDeadlineTimer deadline(kStartMilliseconds);
    while (!deadline.hasExpired()) {
        if (readAll(log).contains(listening))
            return true;
        // Serves as the pause between two looks at the log, and ends the wait early when sshd
        // exits, for instance because its port was taken.
        if (m_server.waitForFinished(50))
            break;
    }
    m_error = QStringLiteral("sshd did not listen: ") + QString::fromLocal8Bit(readAll(log));
    // QProcess does not start a second program while one runs, so the next attempt needs this one
    // gone.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(-1);
    }
    return false;
}

// One command tests the whole chain: the remote shell expands $HOME, and only the wrapper sets it
// to remoteHome(). BatchMode makes ssh fail where it would ask a question.
bool LoopbackSshd::canLogIn() {
    QProcess ssh;
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.setProcessChannelMode(QProcess::MergedChannels);
    ssh.start(ToolPaths::current().ssh,
              {QStringLiteral("-F"), configFile(), QStringLiteral("-o"),
               QStringLiteral("BatchMode=yes"), hostAlias(), QStringLiteral("echo $HOME")});
    const bool finished = ssh.waitForFinished(kStartMilliseconds * 2);
    const QString output = QString::fromLocal8Bit(ssh.readAll()).trimmed();
    if (finished && ssh.exitCode() == 0 && output == remoteHome())
        return true;
    if (!finished)
        ssh.kill();
    // A user whose login shell refuses logins (such as "nobody") ends here.
    m_error = QStringLiteral("no login to the loopback sshd: ") + output + QLatin1Char('\n') +
              QString::fromLocal8Bit(readAll(path(QStringLiteral("sshd.log"))));
    return false;
}

bool LoopbackSshd::start() {
    if (!prepare())
        return false;
    // Another process may take the free port before sshd binds it.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Only a launch is tried again. Once a server listens, the login decides, since another
        // port would not change its outcome.
        if (launch())
            return canLogIn();
    }
    return false;
}
