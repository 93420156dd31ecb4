#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which backend answers AI questions, in the order the settings screen lists them.
enum class AIBackend { acp, http };

namespace AIBackends {

const QList<AIBackend>& all();
QString toString(AIBackend backend);
std::optional<AIBackend> fromString(const QString& text);

// Tolerant reading of a stored value: "acp" or "cli" in any case is the local
// agent; anything else, or nothing, is the endpoint.
AIBackend normalize(const std::optional<QString>& text);

} // namespace AIBackends
