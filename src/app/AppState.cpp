/*
 * Holds the state the interface shows (items, targets, log, progress) and announces changes by
 * signals. Actions go through the hooks in m_services, so the state does not build the engines
 * itself. A scan runs on a background thread and returns its results as posted closures, which
 * alone touch the members; there are no locks, so worker code must not read or write them
 * directly. The target list is loaded once at construction and written back whole after each
 * change.
 */
#include "app/AppState.h"

#include "app/BackgroundTasks.h"
#include "archive/ArchiveEngine.h"
#include "platform/AppPaths.h"
#include "platform/ByteFormat.h"
#include "platform/Clock.h"
#include "platform/KeptCopies.h"
#include "platform/OrderedJson.h"
#include "platform/RegularFile.h"
#include "platform/StoredFile.h"
#include "telemetry/Analytics.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// All or nothing: one bad element among three rejects the whole list instead of yielding two. An
// empty array is a valid empty list, which callers can tell from a failure.
std::optional<QList<ArchiveTarget>> decodeTargets(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<ArchiveTarget> targets;
    for (const QJsonValue& element : document.array()) {
        const auto target = ArchiveTarget::fromJson(element);
        if (!target)
            return std::nullopt;
        targets.append(*target);
    }
    return targets;
}

qint64 totalSize(const QList<ScanItem>& items) {
    qint64 total = 0;
    for (const ScanItem& item : items)
        total += item.size;
    return total;
}

} // namespace

AppState::AppState(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_handOver(this) {
    // Members are set directly, without the setters, as nobody can be connected to the signals
    // yet. The diskInfo and aiAvailable hooks must be set: calling an empty std::function throws.
    m_disk = m_services.diskInfo();
    loadTargets();
    m_aiAvailable = m_services.aiAvailable();
    // Copies kept before the state existed are told now, later ones as they come.
    connect(&KeptCopies::shared(), &KeptCopies::added, this, &AppState::logKeptCopies);
    // Connecting first leaves no gap: a copy added between the two steps is told through the
    // signal.
    logKeptCopies();
}

AppState::~AppState() {
    // Posted closures capture `this`, so the hand-over is cut before anything else is torn down.
    m_handOver.detach();
    // A transfer must not outlive the window that could stop it.
    if (m_archiveEngine)
        m_archiveEngine->cancel();
}

// ---- published values -------------------------------------------------------

void AppState::setDisk(const DiskInfo& disk) {
    // An equal value emits nothing, here and in the setters below, so listeners are not refreshed
    // without cause. setItems() is the exception and emits each time.
    if (m_disk == disk)
        return;
    m_disk = disk;
    Q_EMIT diskChanged();
}

void AppState::setActiveTargetID(const QUuid& id) {
    if (m_activeTargetID == id)
        return;
    m_activeTargetID = id;
    Q_EMIT activeTargetIDChanged();
}

void AppState::setAiAvailable(bool available) {
    if (m_aiAvailable == available)
        return;
    m_aiAvailable = available;
    Q_EMIT aiAvailableChanged();
}

void AppState::setItems(const QList<ScanItem>& items) {
    m_items = items;
    Q_EMIT itemsChanged();
}

void AppState::setScanning(bool scanning) {
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    Q_EMIT isScanningChanged();
}

void AppState::setScanMessage(const QString& message) {
    if (m_scanMessage == message)
        return;
    m_scanMessage = message;
    Q_EMIT scanMessageChanged();
}

void AppState::setWorking(bool working) {
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void AppState::setWorkMessage(const QString& message) {
    if (m_workMessage == message)
        return;
    m_workMessage = message;
    Q_EMIT workMessageChanged();
}

void AppState::setWorkProgress(double progress) {
    if (m_workProgress == progress)
        return;
    m_workProgress = progress;
    Q_EMIT workProgressChanged();
}

void AppState::setCanStopArchive(bool canStop) {
    if (m_canStopArchive == canStop)
        return;
    m_canStopArchive = canStop;
    Q_EMIT canStopArchiveChanged();
}

// ---- derived values ---------------------------------------------------------

std::optional<ArchiveTarget> AppState::activeTarget() const {
    // Nothing comes back in two cases: no target is active, or the active id is no longer in the
    // list.
    if (m_activeTargetID.isNull())
        return std::nullopt;
    for (const ArchiveTarget& target : m_targets) {
        if (target.id == m_activeTargetID)
            return target;
    }
    return std::nullopt;
}

// Returns copies; changing them does not touch m_items.
QList<ScanItem> AppState::cleanItems() const {
    QList<ScanItem> result;
    for (const ScanItem& item : m_items) {
        if (item.category == ScanCategory::safeCache)
            result.append(item);
    }
    return result;
}

QList<ScanItem> AppState::selectedCleanItems() const {
    QList<ScanItem> result;
    for (const ScanItem& item : m_items) {
        // The category is tested as well as the tick, so a selected item of another category
        // cannot slip into a cleaning run.
        if (item.isSelected && item.category == ScanCategory::safeCache)
            result.append(item);
    }
    return result;
}

QList<ScanItem> AppState::selectedArchiveItems() const {
    QList<ScanItem> result;
    for (const ScanItem& item : m_items) {
        if (item.isSelected && item.category == ScanCategory::coldArchive)
            result.append(item);
    }
    return result;
}

// Counts the whole category, ticked or not: caches of 300 and 200 bytes with one selected still
// total 500.
QString AppState::cleanableSizeText() const {
    return ByteFormat::fileStyle(totalSize(cleanItems()));
}

// ---- targets ----------------------------------------------------------------

QString AppState::targetsFile() {
    return AppPaths::appFile(QStringLiteral("targets.json"));
}

// A missing, unreadable or malformed file all give nothing, which loadTargets() treats as an empty
// list.
std::optional<QList<ArchiveTarget>> AppState::readTargetsFile() {
    const std::optional<QByteArray> bytes = RegularFile::read(targetsFile());
    if (!bytes)
        return std::nullopt;
    return decodeTargets(*bytes);
}

ReplaceFile::Result AppState::writeTargetsFile(const QList<ArchiveTarget>& targets) {
    // The array is joined by hand from each target's own JSON text: no targets give "[]", two give
    // "[a,b]".
    QByteArray json = "[";
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (i > 0)
            json += ',';
        json += targets[i].toJson();
    }
    json += ']';
    const QString path = targetsFile();
    // Judged before the write, while the old bytes are still there, and with the decoder that
    // loading uses, so both agree on what counts as readable.
    const bool unread = StoredFile::couldNotRead(
        path, [](const QByteArray& bytes) { return decodeTargets(bytes).has_value(); });
    // Through a new file, so a crash or a full disk mid-write cannot wipe every target.
    return StoredFile::replace(
        path, unread, [&] { return ReplaceFile::write(path, json, ReplaceFile::Links::followed); });
}

void AppState::loadTargets() {
    m_targets = readTargetsFile().value_or(QList<ArchiveTarget>{});
    // The active choice is not stored in the file, so the first target becomes active after a
    // load.
    m_activeTargetID = m_targets.isEmpty() ? QUuid() : m_targets.first().id;
}

bool AppState::saveTargets() {
    // On failure the list in memory keeps the change and the error goes to the log.
    const ReplaceFile::Result saved = writeTargetsFile(m_targets);
    if (!saved)
        appendLog(QStringLiteral("存储目标列表未能保存：") + saved.error);
    return saved.ok;
}

void AppState::upsertTarget(const ArchiveTarget& target) {
    // Matched by id, so a renamed target is replaced in place and keeps its position, which
    // matters because the first one is active after a load.
    auto existing = std::find_if(m_targets.begin(), m_targets.end(),
                                 [&](const ArchiveTarget& t) { return t.id == target.id; });
    if (existing != m_targets.end())
        *existing = target;
    else
        m_targets.append(target);
    // Announced before the active id changes, so listeners already find the new target in the
    // list.
    Q_EMIT targetsChanged();
    const bool saved = saveTargets();
    setActiveTargetID(target.id);
    const QString kind = BackendKinds::title(target.kind);
    if (saved)
        appendLog(QStringLiteral("已保存存储目标：") + target.name + QStringLiteral("（") + kind +
                  QStringLiteral(" · ") + target.endpointText() + QStringLiteral("）"));
    track(QStringLiteral("target_added"), {{QStringLiteral("kind"), kind}});
}

void AppState::removeTarget(const ArchiveTarget& target) {
    // Copied first: `target` may refer to an element of m_targets, which the removal shifts or
    // destroys.
    const QUuid id = target.id;
    m_targets.removeIf([&](const ArchiveTarget& t) { return t.id == id; });
    Q_EMIT targetsChanged();
    saveTargets();
    // Only removing the active target moves the choice: with A and B listed and A active, removing
    // A activates B; removing the last one leaves a null id.
    if (m_activeTargetID == id)
        setActiveTargetID(m_targets.isEmpty() ? QUuid() : m_targets.first().id);
}

// ---- log and selection ------------------------------------------------------

void AppState::appendLog(const QString& message) {
    const QString time = Clock::now().toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    m_logLines.append(QLatin1Char('[') + time + QStringLiteral("] ") + message);
    // Drops from the front, so the newest lines stay: one line over the limit removes the oldest
    // one.
    if (m_logLines.size() > kMaxLogLines)
        m_logLines.remove(0, m_logLines.size() - kMaxLogLines);
    Q_EMIT logLinesChanged();
}

void AppState::logKeptCopies() {
    for (const KeptCopies::Copy& copy : KeptCopies::shared().take())
        appendLog(QStringLiteral("无法读取的 ") + QFileInfo(copy.original).fileName() +
                  QStringLiteral(" 已另存为：") + copy.kept);
}

// The caller's item may be an outdated copy, so the listed one is found by id and its own flag is
// flipped. An unknown id changes nothing.
void AppState::toggleSelection(const ScanItem& item) {
    for (ScanItem& listed : m_items) {
        if (listed.id == item.id) {
            listed.isSelected = !listed.isSelected;
            Q_EMIT itemsChanged();
            return;
        }
    }
}

// Emits once after the loop, and only if some flag really changed, so ticking hundreds of items
// causes a single refresh.
void AppState::setSelected(const std::function<bool(const ScanItem&)>& select, bool selected) {
    bool changed = false;
    for (ScanItem& listed : m_items) {
        if (select(listed) && listed.isSelected != selected) {
            listed.isSelected = selected;
            changed = true;
        }
    }
    if (changed)
        Q_EMIT itemsChanged();
}

void AppState::track(const QString& name, const AppServices::Properties& properties) {
    // The tracking hook may be left empty; events are then dropped.
    if (m_services.track)
        m_services.track(name, properties);
}

// ---- scan -------------------------------------------------------------------

void AppState::scan() {
    // The flag is set before the task starts, so a second request during a scan is ignored.
    if (m_isScanning)
        return;
    setScanning(true);
    setScanMessage(QStringLiteral("准备扫描…"));
    setItems({});
    // The duration counts from the request, including any wait for a free thread.
    const QDateTime started = Clock::now();
    track(QStringLiteral("scan_start"));

    // The worker gets its own copies of the poster and the scan hook and reads no member; `this`
    // is used only inside posted closures.
    const auto post = m_handOver.poster();
    const auto scanner = m_services.scan;
    BackgroundTasks::start([this, post, scanner, started] {
        const QList<ScanItem> found = scanner([this, post](const QString& text) {
            post([this, text] {
                // A text that arrives after the results would overwrite the summary.
                if (m_isScanning)
                    setScanMessage(text);
            });
        });
        // Taken on the worker, so time the closure spends waiting to run is not counted.
        const qint64 elapsed = started.msecsTo(Clock::now());
        post([this, found, elapsed] {
            // Items go first, as the size figures below are computed from them. The flag drops
            // before the summary is set, so a late progress text is ignored.
            setItems(found);
            setScanning(false);
            setScanMessage(QStringLiteral("扫描完成，共 ") + QString::number(found.size()) +
                           QStringLiteral(" 项"));
            setDisk(m_services.diskInfo());
            appendLog(QStringLiteral("扫描完成：") + QString::number(found.size()) +
                      QStringLiteral(" 项，可清理 ") + cleanableSizeText());
            // The item count is sent exactly, the size and duration only as buckets.
            track(QStringLiteral("scan_done"),
                  {{QStringLiteral("items"), QString::number(found.size())},
                   {QStringLiteral("cleanable"), Analytics::sizeBucket(totalSize(cleanItems()))},
                   {QStringLiteral("duration"), Analytics::durationBucket(elapsed)}});
        });
    });
}
