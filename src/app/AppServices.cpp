/*
 * Fills the table of hooks with the real engines. Scanning and cleaning build a fresh engine for
 * each call, while AI and usage events go to shared instances. The archive hooks are different:
 * they all work on the engine that makeEngine returned, so what it learned during a transfer is
 * still there for the questions asked afterwards.
 */
#include "app/AppServices.h"

#include "ai/AIBridge.h"
#include "ai/EvidenceCollector.h"
#include "telemetry/Analytics.h"

AppServices AppServices::defaults() {
    AppServices services;
    services.scan = [](const ScanEngine::Progress& progress) {
        return ScanEngine().scan(progress);
    };
    services.clean = [](const QList<ScanItem>& items, const CleanEngine::Progress& progress) {
        return CleanEngine().clean(items, progress);
    };
    services.judge = [](const ScanItem& item) {
        return AIBridge::shared().analyze(EvidenceCollector::collect(item));
    };
    services.aiAvailable = [] { return AIBridge::shared().isAvailable(); };
    services.track = [](const QString& name, const Properties& props) {
        Analytics::shared().track(name, props);
    };
    services.diskInfo = [] { return DiskInfo::current(); };
    // Shared ownership lets the application state keep a handle through which it can cancel a
    // transfer that is still running.
    services.archiveRun.makeEngine = [] { return std::make_shared<ArchiveEngine>(); };
    services.archiveRun.checkConnectivity = [](ArchiveEngine& engine, const ArchiveTarget& target) {
        return engine.checkConnectivity(target);
    };
    services.archiveRun.archive =
        [](ArchiveEngine& engine, const ScanItem& item, const ArchiveTarget& target,
           const ArchiveEngine::Progress& progress) { engine.archive(item, target, progress); };
    // The transfer asked before it began; asking again costs a round trip per item.
    services.archiveRun.landingExisted = [](ArchiveEngine& engine, const ScanItem&,
                                            const ArchiveTarget&) {
        // Answers from what the engine noted, so the item and target are ignored and the call must
        // follow that item's archive.
        return engine.landingExisted();
    };
    services.archiveRun.verify = [](ArchiveEngine& engine, const ScanItem& item,
                                    const ArchiveTarget& target) {
        return engine.verify(item, target);
    };
    return services;
}
