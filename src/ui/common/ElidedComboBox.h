#pragma once

#include <QComboBox>
#include <QString>

// A drop-down list whose closed box cuts its current text with "…" at the end
// where it does not fit, and tells the whole text as its tooltip. The list
// itself keeps whole texts.
class ElidedComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    // The current text as the closed box paints it at its current width.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
