#pragma once

#include <QString>

#include <optional>

// The verdict of one probe check, from good to not made.
enum class CheckStatus { pass, warn, fail, skip };

namespace CheckStatuses {

QString toString(CheckStatus status);
std::optional<CheckStatus> fromString(const QString& text);

} // namespace CheckStatuses
