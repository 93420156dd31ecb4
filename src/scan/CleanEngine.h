#pragma once

#include "model/ScanItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Moves what scan items stand for into the Trash, one outcome per item.
// Never deletes anything permanently. Synchronous and stateless.
class CleanEngine {
public:
    struct Outcome {
        ScanItem item;
        bool success = false;
        std::optional<QString> error;
        std::optional<QString> warning;

        bool operator==(const Outcome&) const = default;
    };

    // Moves one path to the Trash; on failure returns the reason shown to the user.
    using TrashFunction = std::function<std::optional<QString>(const QString& path)>;
    using Progress = std::function<void(const ScanItem&)>;

    // `trash` defaults to the platform's Trash.
    explicit CleanEngine(TrashFunction trash = {});

    QList<Outcome> clean(const QList<ScanItem>& items, const Progress& progress) const;

    // The platform's move to the Trash.
    static std::optional<QString> moveToTrash(const QString& path);

private:
    struct Failure {
        QString path;
        QString description;
    };
    struct TrashResult {
        int okCount = 0;
        QList<Failure> failures;
    };

    TrashResult trashOrEmpty(const QString& path) const;
    std::optional<QString> trash(const QString& path) const;

    TrashFunction m_trash;
};
