#pragma once

#include "model/BackendKind.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Where a setup step's command or action is carried out.
enum class StepLocation { target, thisMac, any };

struct SetupStep {
    // Fresh for every step built, so rows rebuilt from a new guide start afresh.
    QUuid id = QUuid::createUuid();
    QString title;
    QString detail;
    std::optional<QString> command;
    StepLocation location = StepLocation::any;

    bool operator==(const SetupStep&) const = default;
};

// How to prepare the other machine, share or disk for one kind of target. The
// commands are fixed samples: nothing the user typed is ever put into one.
struct SetupGuide {
    BackendKind kind = BackendKind::macSSH;
    QString headline;
    QString timeEstimate;
    QStringList prerequisites;
    QList<SetupStep> steps;
    QStringList cautions;

    bool operator==(const SetupGuide&) const = default;

    // Built afresh on every call.
    static SetupGuide guide(BackendKind kind);
};
