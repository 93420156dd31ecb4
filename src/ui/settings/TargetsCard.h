#pragma once

#include "ui/settings/SettingsServices.h"
#include "ui/settings/TargetRow.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppState;
class DeferredCall;
class QVBoxLayout;

// The archive targets of the settings screen: the header with "添加", the
// caption, the rows (or the empty row), and each row's test in the background.
// Notes of finished tests live as long as the card.
class TargetsCard final : public QWidget {
    Q_OBJECT

public:
    TargetsCard(AppState* state, SettingsServices::Prober prober, QWidget* parent = nullptr);

    bool isProbing(const QUuid& id) const { return m_probing.contains(id); }
    std::optional<TargetRow::Note> note(const QUuid& id) const;
    // The rows in list order (after the last refresh).
    QList<TargetRow*> rows() const;
    QWidget* emptyRow() const { return m_empty; }

    // Tests one target unless a test of it is running.
    void probeAsync(const ArchiveTarget& target);

    // The note of a probe outcome: the first failed check, or "连接正常" with the free space.
    static TargetRow::Note noteFor(const ArchiveEngine::ProbeOutcome& outcome);

Q_SIGNALS:
    void addRequested();
    void editRequested(const ArchiveTarget& target);

private:
    void finishProbe(const QUuid& id, const TargetRow::Note& note);
    void refresh();
    TargetRow* addRow(const ArchiveTarget& target);

    AppState* m_state;
    SettingsServices::Prober m_prober;
    DeferredCall* m_refresh;
    QSet<QUuid> m_probing;
    QHash<QUuid, TargetRow::Note> m_notes;
    QWidget* m_empty = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
