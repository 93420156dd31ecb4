/*
 * Owns the application state and shows a sidebar beside a detail column that holds one screen at a
 * time. A change of the sidebar's selection replaces the screen with a new one built on the same
 * state, so what must outlast a switch belongs in AppState. The first time the window is shown,
 * start-up switches are handled once.
 */
#include "ui/main/ContentView.h"

#include "ai/AIBridge.h"
#include "app/AppState.h"
#include "app/BackgroundTasks.h"
#include "app/DebugFlags.h"
#include "ui/main/AITestFile.h"
#include "ui/main/ArchiveView.h"
#include "ui/main/CleanView.h"
#include "ui/main/DashboardView.h"
#include "ui/main/Sidebar.h"
#include "ui/settings/SettingsView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

// The sidebar is built from m_state, so m_state must stay declared before m_sidebar: members are
// initialised in declaration order.
ContentView::ContentView(AppServices services, QWidget* parent)
    : QWidget(parent), m_state(new AppState(std::move(services), this)),
      m_sidebar(new Sidebar(m_state)) {
    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detailColumn"));
    detail->setMinimumSize(kDetailMinimumWidth, kDetailMinimumHeight);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("splitView"));
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({Sidebar::kIdealWidth, kDetailMinimumWidth});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(m_sidebar, &Sidebar::selectionChanged, this, &ContentView::showScreen);
    // The signal reports only later changes, so the initial screen is put up by hand.
    showScreen(m_sidebar->selection());
}

NavItem ContentView::selection() const {
    return m_sidebar->selection();
}

QWidget* ContentView::makeScreen(NavItem item) {
    switch (item) {
    case NavItem::dashboard:
        return new DashboardView(m_state);
    case NavItem::clean:
        return new CleanView(m_state);
    case NavItem::archive:
        return new ArchiveView(m_state);
    case NavItem::settings:
        return new SettingsView(m_state);
    }
    // Reached only by a value outside the cases above; it keeps the result from being undefined.
    return new DashboardView(m_state);
}

void ContentView::showScreen(NavItem item) {
    // The old screen goes later: this may run inside one of its own handlers.
    if (m_screen) {
        m_detail->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = makeScreen(item);
    m_screen->setObjectName(NavItems::toString(item) + QStringLiteral("Screen"));
    m_detail->addWidget(m_screen);
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a return from the minimised state;
    // the flag also keeps later shows from repeating the start-up work.
    if (!m_appeared && !event->spontaneous()) {
        m_appeared = true;
        appear();
    }
}

void ContentView::appear() {
    if (DebugFlags::page() == QStringLiteral("settings"))
        m_sidebar->setSelection(NavItem::settings);
    if (AITestFile::isRequested(QCoreApplication::arguments())) {
        // Nothing of it is shown or handed back: the file is the whole result.
        BackgroundTasks::start([] {
            AITestFile::writeResults(AIBridge::shared(), QString::fromLatin1(AITestFile::kPath));
        });
    }
}
