#pragma once

#include <QWidget>

class AppState;
class ItemListFrame;
class QLabel;
class QPushButton;

// The "清理" screen: the cache items, "全选", the selection and "移到废纸篓".
class CleanView final : public QWidget {
    Q_OBJECT

public:
    explicit CleanView(AppState* state, QWidget* parent = nullptr);

    ItemListFrame* frame() const { return m_frame; }

private:
    void refresh();

    AppState* m_state;
    ItemListFrame* m_frame;
    QPushButton* m_selectAll;
    QLabel* m_selection;
    QPushButton* m_clean;
};
