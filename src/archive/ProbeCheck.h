#pragma once

#include "archive/CheckStatus.h"

#include <QString>
#include <QUuid>

// One line of a target probe.
struct ProbeCheck {
    QUuid id = QUuid::createUuid();
    QString title;
    QString detail;
    CheckStatus status = CheckStatus::pass;

    bool operator==(const ProbeCheck&) const = default;
};
