#pragma once

#include "model/BackendKind.h"

#include <QString>

#include <optional>

// The sample texts in the wizard's host and folder fields, by kind.
namespace KindPlaceholders {

// Absent for a mounted disk, which has no host field.
std::optional<QString> host(BackendKind kind);
QString path(BackendKind kind);

} // namespace KindPlaceholders
