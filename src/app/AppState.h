#pragma once

#include "app/AppServices.h"
#include "app/MainThreadHandOver.h"
#include "model/ArchiveTarget.h"
#include "model/DiskInfo.h"
#include "model/ScanItem.h"
#include "platform/ReplaceFile.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// The one observable state of the application. Lives on the main thread; the
// slow work of every operation runs in a background task that hands each
// status text and result back here, in order.
class AppState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppState)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QString scanMessage READ scanMessage NOTIFY scanMessageChanged)
    Q_PROPERTY(QUuid activeTargetID READ activeTargetID WRITE setActiveTargetID NOTIFY
                   activeTargetIDChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString workMessage READ workMessage NOTIFY workMessageChanged)
    Q_PROPERTY(double workProgress READ workProgress NOTIFY workProgressChanged)
    Q_PROPERTY(bool canStopArchive READ canStopArchive NOTIFY canStopArchiveChanged)
    Q_PROPERTY(QStringList logLines READ logLines NOTIFY logLinesChanged)
    Q_PROPERTY(bool aiAvailable READ aiAvailable WRITE setAiAvailable NOTIFY aiAvailableChanged)

public:
    static constexpr int kMaxLogLines = 200;

    explicit AppState(AppServices services = AppServices::defaults(), QObject* parent = nullptr);
    ~AppState() override;

    // Published values.
    const DiskInfo& disk() const { return m_disk; }
    void setDisk(const DiskInfo& disk);
    const QList<ScanItem>& items() const { return m_items; }
    bool isScanning() const { return m_isScanning; }
    const QString& scanMessage() const { return m_scanMessage; }
    const QList<ArchiveTarget>& targets() const { return m_targets; }
    // A null id means no active target.
    QUuid activeTargetID() const { return m_activeTargetID; }
    void setActiveTargetID(const QUuid& id);
    bool isWorking() const { return m_isWorking; }
    const QString& workMessage() const { return m_workMessage; }
    double workProgress() const { return m_workProgress; }
    bool canStopArchive() const { return m_canStopArchive; }
    const QStringList& logLines() const { return m_logLines; }
    bool aiAvailable() const { return m_aiAvailable; }
    void setAiAvailable(bool available);

    // Derived values.
    std::optional<ArchiveTarget> activeTarget() const;
    QList<ScanItem> cleanItems() const;
    QList<ScanItem> selectedCleanItems() const;
    QList<ScanItem> selectedArchiveItems() const;
    QString cleanableSizeText() const;

    // The targets file, and its reading and writing in the one form both the
    // state and the settings screen use. A file there that could not be read is
    // kept beside it before the first write over it, and the copy is logged.
    static QString targetsFile();
    static std::optional<QList<ArchiveTarget>> readTargetsFile();
    static ReplaceFile::Result writeTargetsFile(const QList<ArchiveTarget>& targets);

    void upsertTarget(const ArchiveTarget& target);
    void removeTarget(const ArchiveTarget& target);
    void appendLog(const QString& message);
    void toggleSelection(const ScanItem& item);
    // Sets the selection of every listed item that `select` accepts.
    void setSelected(const std::function<bool(const ScanItem&)>& select, bool selected);

    // Hands the result of background work to the main thread for as long as the
    // state exists, so work a screen started still lands after the screen is gone.
    MainThreadHandOver::Poster poster() const { return m_handOver.poster(); }

    void scan();
    void cleanSelected();
    void askAI(const ScanItem& item);
    void analyzeAll();
    void archiveSelected(bool deleteAfter);
    void stopArchive();
    // The engine of the archive run in progress, which a stop request reaches.
    const std::shared_ptr<ArchiveEngine>& archiveEngine() const { return m_archiveEngine; }

Q_SIGNALS:
    void diskChanged();
    void itemsChanged();
    void isScanningChanged();
    void scanMessageChanged();
    void targetsChanged();
    void activeTargetIDChanged();
    void isWorkingChanged();
    void workMessageChanged();
    void workProgressChanged();
    void canStopArchiveChanged();
    void logLinesChanged();
    void aiAvailableChanged();

private:
    void loadTargets();
    // Logs a failure in place of any line of its own.
    bool saveTargets();
    // One log line for each copy kept of a stored file that could not be read.
    void logKeptCopies();
    void setItems(const QList<ScanItem>& items);
    void setScanning(bool scanning);
    void setScanMessage(const QString& message);
    void setWorking(bool working);
    void setWorkMessage(const QString& message);
    void setWorkProgress(double progress);
    void setCanStopArchive(bool canStop);
    void applyVerdict(const QUuid& id, const AIVerdict& verdict);
    void finishArchive(quint64 generation, const std::shared_ptr<ArchiveEngine>& engine,
                       bool stopped, int sent, int failed, const QElapsedTimer& started);
    void finishUnreachableArchive(quint64 generation, const std::shared_ptr<ArchiveEngine>& engine,
                                  const ArchiveTarget& target);
    void track(const QString& name, const AppServices::Properties& properties = {});

    AppServices m_services;
    MainThreadHandOver m_handOver;

    DiskInfo m_disk;
    QList<ScanItem> m_items;
    bool m_isScanning = false;
    QString m_scanMessage;
    QList<ArchiveTarget> m_targets;
    QUuid m_activeTargetID;
    bool m_isWorking = false;
    QString m_workMessage;
    double m_workProgress = 0.0;
    bool m_canStopArchive = false;
    std::shared_ptr<ArchiveEngine> m_archiveEngine;
    QStringList m_logLines;
    bool m_aiAvailable = false;

    // Identifies the busy operation, so a late hand-over of a finished one is dropped.
    quint64 m_workGeneration = 0;
};
