/*
 * Converts the backend choice to text and back: toString() holds the names, fromString() tries
 * them on every value of all() and needs an exact match, and normalize() ignores case, takes "cli"
 * as well and always settles on a backend.
 */
#include "ai/AIBackend.h"

namespace AIBackends {

const QList<AIBackend>& all() {
    static const QList<AIBackend> cases{AIBackend::acp, AIBackend::http};
    return cases;
}

QString toString(AIBackend backend) {
    switch (backend) {
    case AIBackend::acp:
        return QStringLiteral("acp");
    case AIBackend::http:
        return QStringLiteral("http");
    }
    return {};
}

std::optional<AIBackend> fromString(const QString& text) {
    for (AIBackend backend : all()) {
        if (toString(backend) == text)
            return backend;
    }
    return std::nullopt;
}

AIBackend normalize(const std::optional<QString>& text) {
    if (!text)
        return AIBackend::http;
    const QString lowered = text->toLower();
    if (lowered == QLatin1String("acp") || lowered == QLatin1String("cli"))
        return AIBackend::acp;
    return AIBackend::http;
}

} // namespace AIBackends
