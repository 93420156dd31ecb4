/*
 * Keeps the raw name and the display texts of the backend kinds in one table. The text getters
 * find their row by kind through row(), while fromString() scans the raw names itself and matches
 * them exactly, case included. A new kind needs a row in the table and an entry in all().
 */
#include "model/BackendKind.h"

namespace BackendKinds {

namespace {

struct KindRow {
    BackendKind kind;
    const char* raw;
    const char* title;
    const char* symbol;
    const char* tagline;
    const char* transportLabel;
};

const KindRow kRows[] = {
    {BackendKind::macSSH, "macSSH", "另一台 Mac", "laptopcomputer", "SSH + rsync，保留时间戳与权限",
     "rsync over SSH"},
    {BackendKind::windowsSSH, "windowsSSH", "Windows 电脑", "pc", "SSH 管道，自动选 rsync 或 tar",
     "SSH 管道（rsync 优先，回退 tar）"},
    {BackendKind::nasSSH, "nasSSH", "NAS 网络存储", "externaldrive.connected.to.line.below",
     "SSH + rsync，群晖 / 威联通 / TrueNAS", "rsync over SSH"},
    {BackendKind::mountedVolume, "mountedVolume", "已挂载的盘", "sdcard",
     "SMB / WebDAV / 外接硬盘，已挂到本机", "本地复制（由系统负责网络）"},
};

const KindRow& row(BackendKind kind) {
    for (const KindRow& r : kRows) {
        if (r.kind == kind)
            return r;
    }
    // A kind without a row would get the macSSH texts, so toString() would write it as macSSH and
    // it would be read back as that.
    return kRows[0];
}

} // namespace

const QList<BackendKind>& all() {
    // Built once on first use, so the returned reference does not dangle after the call.
    static const QList<BackendKind> cases{BackendKind::macSSH, BackendKind::windowsSSH,
                                          BackendKind::nasSSH, BackendKind::mountedVolume};
    return cases;
}

QString toString(BackendKind kind) {
    return QString::fromUtf8(row(kind).raw);
}

std::optional<BackendKind> fromString(const QString& text) {
    for (const KindRow& r : kRows) {
        if (text == QLatin1String(r.raw))
            return r.kind;
    }
    return std::nullopt;
}

QString title(BackendKind kind) {
    // The titles hold Chinese text and must be decoded as UTF-8; reading them as Latin-1 would
    // garble them.
    return QString::fromUtf8(row(kind).title);
}

QString symbolName(BackendKind kind) {
    return QString::fromUtf8(row(kind).symbol);
}

QString tagline(BackendKind kind) {
    return QString::fromUtf8(row(kind).tagline);
}

QString transportLabel(BackendKind kind) {
    return QString::fromUtf8(row(kind).transportLabel);
}

} // namespace BackendKinds
