#pragma once

#include "model/ScanItem.h"

#include <QWidget>

class CapsuleLabel;
class ElidedLabel;
class QLabel;
class SymbolButton;

// The row of one scan item: the check button, name and path, the verdict (or
// the AI note, or the scanner's reason), size and age, and the ask-AI button.
// Rows are reused for other items as a list scrolls, so the item is settable.
class ItemRow final : public QWidget {
    Q_OBJECT

public:
    // What the third line of the row shows, in order of preference.
    enum class Detail { verdict, note, reason };

    explicit ItemRow(QWidget* parent = nullptr);
    ItemRow(const ScanItem& item, bool showAI, QWidget* parent = nullptr);

    const ScanItem& item() const { return m_item; }
    bool showsAI() const { return m_showAI; }
    void setItem(const ScanItem& item, bool showAI);

    static Detail detailOf(const ScanItem& item);
    static QColor verdictColor(AIDecision decision);

Q_SIGNALS:
    void toggleRequested();
    void askAIRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fill();

    ScanItem m_item;
    bool m_showAI = false;
    bool m_filled = false;

    SymbolButton* m_check;
    ElidedLabel* m_name;
    ElidedLabel* m_path;
    QWidget* m_verdictLine;
    CapsuleLabel* m_badge;
    ElidedLabel* m_verdictTitle;
    QLabel* m_confidence;
    QLabel* m_review;
    ElidedLabel* m_note;
    ElidedLabel* m_reason;
    QLabel* m_size;
    QLabel* m_age;
    SymbolButton* m_askAI;
};
