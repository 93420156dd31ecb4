#pragma once

#include "archive/ArchiveEngine.h"
#include "model/AIVerdict.h"
#include "model/DiskInfo.h"
#include "model/ScanItem.h"
#include "scan/CleanEngine.h"
#include "scan/ScanEngine.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The engines the application state calls. The defaults are the real ones;
// tests script them where a real one would need the network or gigabytes.
struct AppServices {
    using Properties = QMap<QString, QString>;

    // Runs a full scan on the calling (background) thread.
    std::function<QList<ScanItem>(const ScanEngine::Progress&)> scan;
    // Moves items to the Trash on the calling (background) thread.
    std::function<QList<CleanEngine::Outcome>(const QList<ScanItem>&, const CleanEngine::Progress&)>
        clean;
    // Collects an item's evidence and asks the AI; blocks for the whole exchange.
    std::function<std::optional<AIVerdict>(const ScanItem&)> judge;
    // Whether AI actions are offered.
    std::function<bool()> aiAvailable;
    // Records a usage event.
    std::function<void(const QString&, const Properties&)> track;
    std::function<DiskInfo()> diskInfo;

    // What an archive run asks of its engine, each call given the run's engine.
    // The defaults are the engine's own operations; tests script the transfers
    // while a stop still goes through the engine's own flag.
    struct ArchiveCalls {
        std::function<std::shared_ptr<ArchiveEngine>()> makeEngine;
        std::function<bool(ArchiveEngine&, const ArchiveTarget&)> checkConnectivity;
        std::function<void(ArchiveEngine&, const ScanItem&, const ArchiveTarget&,
                           const ArchiveEngine::Progress&)>
            archive;
        // After `archive` returned: whether the item's folder stood on the
        // target before its transfer.
        std::function<std::optional<bool>(ArchiveEngine&, const ScanItem&, const ArchiveTarget&)>
            landingExisted;
        std::function<std::optional<ArchiveEngine::Sizes>(ArchiveEngine&, const ScanItem&,
                                                          const ArchiveTarget&)>
            verify;
    };
    ArchiveCalls archiveRun;

    static AppServices defaults();
};
