/*
 * Builds the archive screen around an ItemListFrame for cold items, filling the frame's header
 * with target controls and its footer with progress and actions. User input goes straight to
 * AppState: picking a target, starting with the check box's value, or stopping. Changes come back
 * as signals to three show methods, which read the state again instead of keeping copies of it.
 * showTargets ends in showFooter, because whether a run may start also depends on the active
 * target. The selection belongs to the frame, whose refreshed signal updates the footer.
 */
#include "ui/main/ArchiveView.h"

#include "app/AppState.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Symbols.h"
#include "ui/common/Theme.h"
#include "ui/main/ItemListFrame.h"
#include "ui/wizard/TargetWizardView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The bar counts in integers, so the 0 to 1 progress is spread over this many steps; a range of 0
// to 1 would show only empty or full.
constexpr int kProgressSteps = 1000;

} // namespace

// Widgets are made without a parent and get one when their layout is installed or they are added
// to an installed one. The show methods use nearly all of them, so the state signals are connected
// and the first calls made only at the end.
ArchiveView::ArchiveView(AppState* state, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_frame(new ItemListFrame(state, ScanCategory::coldArchive, QStringLiteral("archivebox"),
                                QStringLiteral("没有发现适合归档的冷数据"))) {
    // Header: title, target controls, "全选", and the description.
    m_targetControls = new QWidget;
    auto* controls = new QHBoxLayout(m_targetControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    m_kindIcon = new SymbolView(kindSymbol(std::nullopt), Theme::secondary(), 11);
    m_kindIcon->setObjectName(QStringLiteral("kindIcon"));
    controls->addWidget(m_kindIcon);
    // Names have no length limit; the box cuts a long one and its tooltip tells it whole.
    m_picker = new ElidedComboBox;
    m_picker->setObjectName(QStringLiteral("targetPicker"));
    m_picker->setAccessibleName(QStringLiteral("目标"));
    m_picker->setFixedWidth(150);
    // activated fires on a choice by the user, not on changes made in code, so refilling the box
    // in showTargets does not write a target back to the state. currentIndexChanged would.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_state->setActiveTargetID(m_picker->itemData(index).toUuid()); });
    controls->addWidget(m_picker);
    m_addAnother = new SymbolButton(QStringLiteral("plus"), Theme::primary(), 12);
    m_addAnother->setObjectName(QStringLiteral("addAnotherTarget"));
    m_addAnother->setToolTip(QStringLiteral("添加另一个存储目标"));
    connect(m_addAnother, &SymbolButton::clicked, this, &ArchiveView::presentWizard);
    controls->addWidget(m_addAnother);

    // Takes the place of the picker and its plus button while the target list is empty; both
    // buttons open the same wizard.
    m_addFirst = new QPushButton(QStringLiteral("添加存储目标"));
    m_addFirst->setObjectName(QStringLiteral("addFirstTarget"));
    m_addFirst->setFont(Theme::font(11));
    Theme::setProminent(m_addFirst, QStringLiteral("plus.circle"));
    connect(m_addFirst, &QPushButton::clicked, this, &ArchiveView::presentWizard);

    auto* selectAll = new QPushButton(QStringLiteral("全选"));
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    Theme::setLink(selectAll);
    connect(selectAll, &QPushButton::clicked, m_frame, &ItemListFrame::selectAll);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(Theme::label(QStringLiteral("建议归档"),
                                     Theme::font(19, QFont::DemiBold, Theme::Design::rounded),
                                     Theme::primary()));
    titleRow->addStretch(1);
    titleRow->addWidget(m_targetControls);
    titleRow->addWidget(m_addFirst);
    titleRow->addWidget(selectAll);
    m_frame->header()->setSpacing(8);
    m_frame->header()->addLayout(titleRow);
    m_frame->header()->addWidget(Theme::label(
        QStringLiteral("长期没改动的项目与素材。搬到第二台 Mac 后本地可删，需要时再拉回来。"),
        Theme::caption(), Theme::secondary()));

    // Footer: the run's progress while busy, then the switch, the selection and the action.
    m_progressBlock = new QWidget;
    auto* progress = new QVBoxLayout(m_progressBlock);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("workProgress"));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    progress->addWidget(m_progress);
    m_workMessage = new ElidedLabel;
    m_workMessage->setObjectName(QStringLiteral("workMessage"));
    Theme::setText(m_workMessage, Theme::caption(), Theme::secondary());
    progress->addWidget(m_workMessage, 0, Qt::AlignHCenter);

    m_deleteAfter = new QCheckBox(QStringLiteral("传完删本地"));
    m_deleteAfter->setObjectName(QStringLiteral("deleteAfter"));
    m_deleteAfter->setFont(Theme::caption());
    m_selection = Theme::label(QString(), Theme::caption(), Theme::secondary());
    m_selection->setObjectName(QStringLiteral("selectionText"));
    m_start = new QPushButton(QStringLiteral("开始归档"));
    m_start->setObjectName(QStringLiteral("startButton"));
    Theme::setProminent(m_start, QStringLiteral("arrow.up.to.line"));
    // The check box is read at the moment of the click, so a later change of it does not alter the
    // value already passed on.
    connect(m_start, &QPushButton::clicked, this,
            [this] { m_state->archiveSelected(m_deleteAfter->isChecked()); });
    m_stop = new QPushButton(QStringLiteral("停止"));
    m_stop->setObjectName(QStringLiteral("stopButton"));
    // The destructive role: red text and symbol on the standard button.
    Theme::setDefaultStyle(m_stop);
    // Set after the default style, so that the red is applied on top of it.
    Theme::setText(m_stop, m_stop->font(), Theme::red());
    m_stop->setIcon(Symbols::icon(QStringLiteral("stop.fill"), Theme::red()));
    connect(m_stop, &QPushButton::clicked, m_state, &AppState::stopArchive);

    auto* footerRow = new QHBoxLayout;
    footerRow->addWidget(m_deleteAfter);
    footerRow->addWidget(m_selection);
    footerRow->addStretch(1);
    footerRow->addWidget(m_start);
    footerRow->addWidget(m_stop);
    m_frame->footer()->setSpacing(8);
    m_frame->footer()->addWidget(m_progressBlock);
    m_frame->footer()->addLayout(footerRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    // The footer depends on the frame's selection as well as on the state, so it listens to both
    // sides.
    connect(m_frame, &ItemListFrame::refreshed, this, &ArchiveView::showFooter);
    connect(m_state, &AppState::targetsChanged, this, &ArchiveView::showTargets);
    connect(m_state, &AppState::activeTargetIDChanged, this, &ArchiveView::showTargets);
    connect(m_state, &AppState::isWorkingChanged, this, &ArchiveView::showFooter);
    connect(m_state, &AppState::canStopArchiveChanged, this, &ArchiveView::showFooter);
    connect(m_state, &AppState::workProgressChanged, this, &ArchiveView::showProgress);
    connect(m_state, &AppState::workMessageChanged, this, &ArchiveView::showProgress);
    // This also brings the footer up to date, so these two calls cover all three show methods.
    showTargets();
    showProgress();
}

QString ArchiveView::kindSymbol(const std::optional<ArchiveTarget>& target) {
    return target ? BackendKinds::symbolName(target->kind) : QStringLiteral("externaldrive");
}

// Null before the first wizard and again once a closed one has been deleted, since m_sheet is a
// QPointer.
TargetWizardView* ArchiveView::wizardSheet() const {
    return m_sheet;
}

// Rebuilds the picker from scratch on each change of the targets or of the active one, so renamed,
// added and removed targets need no separate handling.
void ArchiveView::showTargets() {
    const QList<ArchiveTarget>& targets = m_state->targets();
    m_targetControls->setVisible(!targets.isEmpty());
    m_addFirst->setVisible(targets.isEmpty());
    m_kindIcon->setSymbol(kindSymbol(m_state->activeTarget()));

    m_picker->clear();
    for (const ArchiveTarget& target : targets)
        m_picker->addItem(target.name, target.id);
    // Without an active id the first target shows; a stale one shows none. Showing
    // writes nothing back.
    const QUuid shown = m_state->activeTargetID().isNull() && !targets.isEmpty()
                            ? targets.first().id
                            : m_state->activeTargetID();
    // findData gives -1 for an id that is not in the box, and index -1 leaves it with no current
    // entry. An empty target list ends up here the same way.
    m_picker->setCurrentIndex(m_picker->findData(shown));
    showFooter();
}

// Start and Stop share one place, and canStopArchive alone decides which is visible. While other
// work runs that cannot be stopped, Start stays visible but disabled.
void ArchiveView::showFooter() {
    const bool stoppable = m_state->canStopArchive();
    m_start->setVisible(!stoppable);
    m_stop->setVisible(stoppable);
    m_stop->setEnabled(stoppable);
    // All three conditions are needed: something selected, no work under way, and a target to send
    // it to.
    m_start->setEnabled(m_frame->selectedCount() > 0 && !m_state->isWorking() &&
                        m_state->activeTarget().has_value());
    m_selection->setText(m_frame->selectionText());
    m_progressBlock->setVisible(m_state->isWorking());
}

void ArchiveView::showProgress() {
    // Clamping comes before scaling, so progress outside 0 to 1 cannot leave the bar's range. The
    // cast cuts off the fraction: 0.4567 becomes step 456.
    m_progress->setValue(int(std::clamp(m_state->workProgress(), 0.0, 1.0) * kProgressSteps));
    m_workMessage->setText(m_state->workMessage());
}

void ArchiveView::presentWizard() {
    // One sheet at a time: a second press while the wizard exists does nothing. The QPointer
    // clears itself when the sheet is deleted, so no closing handler has to reset it.
    if (m_sheet)
        return;
    m_sheet = TargetWizardView::present(this, m_state);
}
