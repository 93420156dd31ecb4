#pragma once

#include "app/AppServices.h"
#include "ui/main/NavItem.h"

#include <QWidget>

class AppState;
class QVBoxLayout;
class Sidebar;

// The content of the main window: the one application state of the process,
// the sidebar and the detail column with the chosen screen. Each screen is made
// afresh whenever it is chosen.
class ContentView final : public QWidget {
    Q_OBJECT

public:
    explicit ContentView(AppServices services = AppServices::defaults(), QWidget* parent = nullptr);

    AppState* state() const { return m_state; }
    Sidebar* sidebar() const { return m_sidebar; }
    NavItem selection() const;
    // The screen shown in the detail column.
    QWidget* screen() const { return m_screen; }

    static constexpr int kDetailMinimumWidth = 640;
    static constexpr int kDetailMinimumHeight = 520;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeScreen(NavItem item);
    void showScreen(NavItem item);
    void appear();

    AppState* m_state;
    Sidebar* m_sidebar;
    QVBoxLayout* m_detail;
    QWidget* m_screen = nullptr;
    bool m_appeared = false;
};
