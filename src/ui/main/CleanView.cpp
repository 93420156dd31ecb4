/*
 * Builds the clean-up screen around an ItemListFrame for cache items, with a title and a
 * select-all link in the header, and the selection text and the action button in the footer. The
 * frame holds the selection and AppState does the clean-up; this view only joins them. Its one
 * update method runs when the frame reports a refresh or the working state changes.
 */
#include "ui/main/CleanView.h"

#include "app/AppState.h"
#include "ui/common/Theme.h"
#include "ui/main/ItemListFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CleanView::CleanView(AppState* state, QWidget* parent)
    : QWidget(parent), m_state(state),
      m_frame(new ItemListFrame(state, ScanCategory::safeCache, QStringLiteral("checkmark.seal"),
                                QStringLiteral("没有发现可清理的缓存"))) {
    m_selectAll = new QPushButton(QStringLiteral("全选"));
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    Theme::setLink(m_selectAll);
    connect(m_selectAll, &QPushButton::clicked, m_frame, &ItemListFrame::selectAll);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(Theme::label(QStringLiteral("可直接清理"),
                                     Theme::font(19, QFont::DemiBold, Theme::Design::rounded),
                                     Theme::primary()));
    titleRow->addStretch(1);
    titleRow->addWidget(m_selectAll);
    m_frame->header()->setSpacing(6);
    m_frame->header()->addLayout(titleRow);
    m_frame->header()->addWidget(
        Theme::label(QStringLiteral("缓存、日志、安装包。删除后移到废纸篓，可随时恢复。"),
                     Theme::caption(), Theme::secondary()));

    // Created empty, because refresh() fills it at the end of the constructor.
    m_selection = Theme::label(QString(), Theme::caption(), Theme::secondary());
    m_selection->setObjectName(QStringLiteral("selectionText"));
    m_clean = new QPushButton(QStringLiteral("移到废纸篓"));
    m_clean->setObjectName(QStringLiteral("cleanButton"));
    Theme::setProminent(m_clean, QStringLiteral("trash"));
    connect(m_clean, &QPushButton::clicked, m_state, &AppState::cleanSelected);

    auto* footerRow = new QHBoxLayout;
    footerRow->addWidget(m_selection);
    footerRow->addStretch(1);
    footerRow->addWidget(m_clean);
    m_frame->footer()->addLayout(footerRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    connect(m_frame, &ItemListFrame::refreshed, this, &CleanView::refresh);
    // At once, not at the next refresh: a press queued behind the one that started
    // the clean-up must find the button disabled.
    connect(m_state, &AppState::isWorkingChanged, this, &CleanView::refresh);
    // Sets the first text and enabled state, without waiting for a signal; it needs both footer
    // widgets to exist.
    refresh();
}

// Reads the frame and the state anew each time, so it can run at any moment and in any order with
// the signals. The button needs a selection and no running work.
void CleanView::refresh() {
    m_selection->setText(m_frame->selectionText());
    m_clean->setEnabled(m_frame->selectedCount() > 0 && !m_state->isWorking());
}
