#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The kind of an archive target, in display order.
enum class BackendKind { macSSH, windowsSSH, nasSSH, mountedVolume };

namespace BackendKinds {

const QList<BackendKind>& all();
QString toString(BackendKind kind);
std::optional<BackendKind> fromString(const QString& text);
QString title(BackendKind kind);
QString symbolName(BackendKind kind);
// One line on the kind and how it transfers; shown only by the target wizard.
QString tagline(BackendKind kind);
QString transportLabel(BackendKind kind);

} // namespace BackendKinds

inline size_t qHash(BackendKind kind, size_t seed = 0) noexcept {
    return qHash(int(kind), seed);
}
