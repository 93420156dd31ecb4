/*
 * Shows the targets held by AppState as rows and runs their tests in the background. Changes of
 * the list, of the active target and of a test's state all go through the deferred m_refresh and
 * end in refresh, which updates the rows in place or rebuilds them. probeAsync marks a target in
 * m_probing, and finishProbe later swaps that mark for a note in m_notes. Both are keyed by target
 * id, not by row, so they survive a rebuild.
 */
#include "ui/settings/TargetsCard.h"

#include "app/AppState.h"
#include "app/BackgroundTasks.h"
#include "platform/ByteFormat.h"
#include "ui/common/DeferredCall.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TargetsCard::TargetsCard(AppState* state, SettingsServices::Prober prober, QWidget* parent)
    : QWidget(parent), m_state(state), m_prober(std::move(prober)),
      m_refresh(new DeferredCall([this] { refresh(); }, this)) {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        Theme::label(QStringLiteral("存储目标"), Theme::headline(), Theme::primary()));
    header->addStretch(1);
    QPushButton* add =
        Theme::button(QStringLiteral("添加"), Theme::ControlSize::small, QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addTargetButton"));
    connect(add, &QPushButton::clicked, this, &TargetsCard::addRequested);
    header->addWidget(add);

    QLabel* caption = Theme::label(
        QStringLiteral("第二存储可以是另一台 Mac、一台 Windows、一台 NAS，或者已经挂到 Finder "
                       "里的网络盘。添加时会按方案给出对应的配置步骤。"),
        Theme::caption(), Theme::secondary());
    caption->setWordWrap(true);

    m_empty = new RoundedPanel(Theme::withOpacity(Theme::primary(), 0.03), 8);
    m_empty->setObjectName(QStringLiteral("emptyTargets"));
    auto* emptyRow = new QHBoxLayout(m_empty);
    emptyRow->setContentsMargins(12, 12, 12, 12);
    emptyRow->setSpacing(8);
    emptyRow->addWidget(
        new SymbolView(QStringLiteral("plus.circle.dashed"), Theme::tertiary(), 13));
    emptyRow->addWidget(Theme::label(QStringLiteral("还没有配置任何存储目标"), Theme::caption(),
                                     Theme::secondary()));
    emptyRow->addStretch(1);

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(caption);
    column->addWidget(m_empty);
    column->addLayout(m_rows);

    connect(m_state, &AppState::targetsChanged, m_refresh, &DeferredCall::request);
    connect(m_state, &AppState::activeTargetIDChanged, m_refresh, &DeferredCall::request);
    // The first fill is called directly, so the rows exist when the constructor returns. No row is
    // there yet that a rebuild could delete during its own click.
    refresh();
}

// Empty both for a target that was never tested and for one under test, because probeAsync drops
// the old note when it starts.
std::optional<TargetRow::Note> TargetsCard::note(const QUuid& id) const {
    const auto found = m_notes.constFind(id);
    if (found == m_notes.constEnd())
        return std::nullopt;
    return *found;
}

// The layout itself is the record of the rows, so no second list has to be kept in step. The cast
// yields null for an item without a TargetRow, which is then skipped.
QList<TargetRow*> TargetsCard::rows() const {
    QList<TargetRow*> result;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto* row = qobject_cast<TargetRow*>(m_rows->itemAt(i)->widget()))
            result.append(row);
    }
    return result;
}

// The first failed check in list order decides, and later failures are not mentioned: a pass, then
// a failed "SSH" with detail "timeout", gives {false, "SSH：timeout"}. A status other than fail
// does not make the note a failure. Without a known free space the text ends after "连接正常".
TargetRow::Note TargetsCard::noteFor(const ArchiveEngine::ProbeOutcome& outcome) {
    for (const ProbeCheck& check : outcome.checks) {
        if (check.status == CheckStatus::fail)
            return {false, check.title + QStringLiteral("：") + check.detail};
    }
    QString text = QStringLiteral("连接正常");
    if (outcome.freeBytes)
        text += QStringLiteral("，剩余 ") + ByteFormat::fileStyle(*outcome.freeBytes);
    return {true, text};
}

void TargetsCard::probeAsync(const ArchiveTarget& target) {
    if (m_probing.contains(target.id))
        return;
    // The mark is set and the old note dropped before the refresh is requested, so the row shows
    // the running test without an outdated result beside it.
    m_probing.insert(target.id);
    m_notes.remove(target.id);
    m_refresh->request();
    m_state->appendLog(QStringLiteral("正在检测 ") + target.name + QStringLiteral("…"));

    // The result lands through the state: the log line is written even when
    // the screen is gone by then; the note is lost with the screen.
    const auto post = m_state->poster();
    // Copied into locals because naming m_state or m_prober inside the task would capture this,
    // and the card may be deleted while the test runs. The QPointer turns null in that case and is
    // checked before finishProbe is called.
    AppState* state = m_state;
    const QPointer<TargetsCard> card(this);
    const SettingsServices::Prober prober = m_prober;
    BackgroundTasks::start([post, state, card, prober, target] {
        // Only the outcome is shown; the checks as they come are not.
        const TargetRow::Note note = noteFor(prober(target, [](const ProbeCheck&) {}));
        // For a target named "NAS" the log line reads "NAS 连接正常" or "NAS 检测失败：SSH：timeout".
        post([state, card, target, note] {
            if (card)
                card->finishProbe(target.id, note);
            state->appendLog(target.name + QLatin1Char(' ') +
                             (note.ok ? QString() : QStringLiteral("检测失败：")) + note.text);
        });
    });
}

// If the target was removed during its test, the note is stored under an id that refresh no longer
// looks up, so no row shows it.
void TargetsCard::finishProbe(const QUuid& id, const TargetRow::Note& note) {
    m_probing.remove(id);
    m_notes.insert(id, note);
    m_refresh->request();
}

void TargetsCard::refresh() {
    const QList<ArchiveTarget>& targets = m_state->targets();
    m_empty->setVisible(targets.isEmpty());
    QList<TargetRow*> shown = rows();
    // Only ids, their order and their number count. Rows A, B against targets B, A or A, B, C
    // force a rebuild; a renamed B keeps its id and is updated in place.
    const bool sameList = std::equal(shown.begin(), shown.end(), targets.begin(), targets.end(),
                                     [](const TargetRow* row, const ArchiveTarget& target) {
                                         return row->target().id == target.id;
                                     });
    if (!sameList) {
        // Made anew only for another list, at the next turn of the event loop,
        // never under their own click; tests, notes and the active target
        // change rows in place.
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            // takeAt hands over the layout item only. The row is still a child of the card and
            // would stay on screen, so it is deleted as well, and before the item that leads to
            // it.
            delete item->widget();
            delete item;
        }
        // The pointers in the list refer to deleted rows by now and must go before the new ones
        // are appended.
        shown.clear();
        for (const ArchiveTarget& target : targets)
            shown.append(addRow(target));
    }
    // Either branch leaves rows and targets equal in number and order, so one index fits both.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const ArchiveTarget& target = targets[i];
        shown[i]->showValues(target, target.id == m_state->activeTargetID(),
                             m_probing.contains(target.id), note(target.id));
    }
}

// Appends at the end of the layout, so the caller has to add targets in list order. The lambdas
// may hold the bare row pointer: the row is the sender, and its connections end with it.
TargetRow* TargetsCard::addRow(const ArchiveTarget& target) {
    auto* row = new TargetRow(target, target.id == m_state->activeTargetID(),
                              m_probing.contains(target.id), note(target.id));
    // The row's own target: an edit in the wizard changes it in place.
    connect(row, &TargetRow::activated, this,
            [this, row] { m_state->setActiveTargetID(row->target().id); });
    connect(row, &TargetRow::testRequested, this, [this, row] { probeAsync(row->target()); });
    connect(row, &TargetRow::editRequested, this,
            [this, row] { Q_EMIT editRequested(row->target()); });
    connect(row, &TargetRow::removeRequested, this,
            [this, row] { m_state->removeTarget(row->target()); });
    m_rows->addWidget(row);
    return row;
}
