#include "TmpfsMount.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

bool runQuietly(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TmpfsMount::TmpfsMount() : m_dir(std::in_place) {}

TmpfsMount::TmpfsMount(const QString& parent)
    : m_dir(std::in_place, parent + QStringLiteral("/tmpfs-XXXXXX")) {}

TmpfsMount::TmpfsMount(Over over) : m_folder(std::move(over.folder)) {}

TmpfsMount::~TmpfsMount() {
    if (!m_mounted)
        return;
    // A lazy unmount still detaches a file system that something keeps busy.
    if (!runQuietly(QStringLiteral("umount"), {path()}))
        runQuietly(QStringLiteral("umount"), {QStringLiteral("-l"), path()});
}

bool TmpfsMount::mount(const QString& size, bool readOnly) {
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a tmpfs needs root");
        return false;
    }
    if (m_dir ? !m_dir->isValid() : !QFileInfo(m_folder).isDir()) {
        m_reason = QStringLiteral("no folder to mount on");
        return false;
    }
    QString output;
    if (!runQuietly(
            QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=") + size + (readOnly ? QStringLiteral(",ro") : QString()),
             QStringLiteral("tmpfs"), path()},
            &output)) {
        m_reason = QStringLiteral("mount refused: ") + output;
        return false;
    }
    m_mounted = true;
    return true;
}

bool TmpfsMount::setReadOnly(bool readOnly) {
    if (!m_mounted)
        return false;
    const QString options = readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw");
    return runQuietly(QStringLiteral("mount"), {QStringLiteral("-o"), options, path()}, &m_reason);
}
