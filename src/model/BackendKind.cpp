#include "model/BackendKind.h"

namespace BackendKinds {

namespace {

struct KindRow {
    BackendKind kind;
    const char* raw;
    const char* title;
    const char* symbol;
};

const KindRow kRows[] = {
    {BackendKind::macSSH, "macSSH", "另一台 Mac", "laptopcomputer"},
    {BackendKind::windowsSSH, "windowsSSH", "Windows 电脑", "pc"},
    {BackendKind::nasSSH, "nasSSH", "NAS 网络存储", "externaldrive.connected.to.line.below"},
    {BackendKind::mountedVolume, "mountedVolume", "已挂载的盘", "sdcard"},
};

const KindRow& row(BackendKind kind) {
    for (const KindRow& r : kRows) {
        if (r.kind == kind)
            return r;
    }
    return kRows[0];
}

} // namespace

const QList<BackendKind>& all() {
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
    return QString::fromUtf8(row(kind).title);
}

QString symbolName(BackendKind kind) {
    return QString::fromUtf8(row(kind).symbol);
}

} // namespace BackendKinds
