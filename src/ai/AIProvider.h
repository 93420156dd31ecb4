#pragma once

#include <QList>
#include <QString>

// A quick choice of OpenAI-compatible endpoint offered by the settings screen.
struct AIProvider {
    QString id;
    QString name;
    QString baseURL; // without a trailing "/"
    QString model;
    QString keyHint;

    bool operator==(const AIProvider&) const = default;

    // The presets in the order the settings screen shows them.
    static const QList<AIProvider>& all();
};
