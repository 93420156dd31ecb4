#pragma once

#include "archive/ProbeCheck.h"

#include <QList>
#include <QtGlobal>

#include <optional>

// Everything a target probe found: its checks in the order made, and the free
// space on the destination when it could be read.
struct ProbeResult {
    QList<ProbeCheck> checks;
    std::optional<qint64> freeBytes;

    bool operator==(const ProbeResult&) const = default;
};
