#pragma once

#include "model/BackendKind.h"

#include <QAbstractButton>

class SymbolView;

// One choice of the wizard's kind picker: symbol, title, tagline and transport,
// the whole face one button.
class KindCard final : public QAbstractButton {
    Q_OBJECT

public:
    explicit KindCard(BackendKind kind, QWidget* parent = nullptr);

    BackendKind kind() const { return m_kind; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The kind's symbol, in the accent colour while selected.
    SymbolView* symbolView() const { return m_symbol; }
    SymbolView* checkMark() const { return m_check; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const BackendKind m_kind;
    bool m_selected = false;
    SymbolView* m_symbol;
    SymbolView* m_check;
};
