#pragma once

#include "ui/main/NavItem.h"

#include <QWidget>

class AppState;
class DeferredCall;
class ElidedLabel;
class QListWidget;
class QProgressBar;

// The sidebar of the main window: the product header, the list of the four
// screens and, while an operation runs, the busy footer with its status line
// and progress bar.
class Sidebar final : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(AppState* state, QWidget* parent = nullptr);

    NavItem selection() const { return m_selection; }
    // Selects `item` in the list; emits selectionChanged() when it changes.
    void setSelection(NavItem item);

    QListWidget* list() const { return m_list; }
    QWidget* footer() const { return m_footer; }
    ElidedLabel* footerMessage() const { return m_message; }
    QProgressBar* footerProgress() const { return m_progress; }

    static constexpr int kMinimumWidth = 190;
    static constexpr int kIdealWidth = 210;
    static constexpr int kMaximumWidth = 240;

Q_SIGNALS:
    void selectionChanged(NavItem item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    void refreshFooter();

    AppState* m_state;
    NavItem m_selection = NavItem::dashboard;
    QListWidget* m_list = nullptr;
    QWidget* m_footer = nullptr;
    ElidedLabel* m_message = nullptr;
    QProgressBar* m_progress = nullptr;
};
