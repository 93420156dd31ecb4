#pragma once

#include <QList>
#include <QWidget>

class AppState;
class CappedScrollArea;
class CapsuleLabel;
class Card;
class DeferredCall;
class DiskRing;
class ElidedLabel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Spinner;
class StatTile;

// The "概览" screen: the disk card with its ring and totals, the scan and batch AI
// buttons, the three category tiles, the active target with the AI chip and
// the tail of the activity log. Every time it is shown it refreshes the disk
// totals and, when there are no items and no scan runs, starts a scan.
class DashboardView final : public QWidget {
    Q_OBJECT

public:
    explicit DashboardView(AppState* state, QWidget* parent = nullptr);

    static constexpr int kLogLinesShown = 30;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildDiskCard();
    QWidget* buildTiles();
    QWidget* buildTargetCard();
    QWidget* buildLogCard();
    void refresh();
    void refreshLog();

    AppState* m_state;
    DeferredCall* m_refresh;

    DiskRing* m_ring = nullptr;
    QLabel* m_totalValue = nullptr;
    QLabel* m_usedValue = nullptr;
    QLabel* m_freeValue = nullptr;
    ElidedLabel* m_warning = nullptr;
    QPushButton* m_scanButton = nullptr;
    QPushButton* m_analyzeButton = nullptr;
    Spinner* m_spinner = nullptr;
    ElidedLabel* m_scanMessage = nullptr;

    StatTile* m_cacheTile = nullptr;
    StatTile* m_coldTile = nullptr;
    StatTile* m_keepTile = nullptr;

    ElidedLabel* m_targetText = nullptr;
    CapsuleLabel* m_aiChip = nullptr;

    Card* m_logCard = nullptr;
    CappedScrollArea* m_logScroll = nullptr;
    QVBoxLayout* m_logLayout = nullptr;
    QList<ElidedLabel*> m_logLabels;
};
