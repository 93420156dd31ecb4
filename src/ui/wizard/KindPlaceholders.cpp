/*
 * Supplies the sample host and folder texts for each backend kind, which the parameter page uses
 * as placeholders. Both functions are plain switches that keep no state.
 */
#include "ui/wizard/KindPlaceholders.h"

// Raw literals keep the Windows backslash as written; no Q_OBJECT in this file.

namespace KindPlaceholders {

// The caller must supply its own fallback for the empty result.
std::optional<QString> host(BackendKind kind) {
    switch (kind) {
    case BackendKind::macSSH:
        return QStringLiteral("kerro@192.168.10.50");
    case BackendKind::windowsSSH:
        return QStringLiteral("kerro@192.168.10.60");
    case BackendKind::nasSSH:
        return QStringLiteral("admin@192.168.10.20");
    case BackendKind::mountedVolume:
        break;
    }
    return std::nullopt;
}

// The return after the switch also catches a value outside the enum, so a text always comes back.
QString path(BackendKind kind) {
    switch (kind) {
    case BackendKind::macSSH:
        return QStringLiteral("~/Archive-Ferro");
    case BackendKind::windowsSSH:
        return QStringLiteral(R"(D:\Archive)");
    case BackendKind::nasSSH:
        return QStringLiteral("/volume1/Archive");
    case BackendKind::mountedVolume:
        break;
    }
    return QStringLiteral("/Volumes/QXShare/Archive");
}

} // namespace KindPlaceholders
