#pragma once

#include <QStringList>
#include <QWidget>

// A row of segments of which exactly one is chosen: the segmented pickers of
// the screens. A click on a segment chooses it; currentChanged() reports a
// change made by the user or by setCurrentIndex().
class SegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    const QStringList& titles() const { return m_titles; }
    // The area of segment `index`, for clicks in tests.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int segmentWidth() const;

    QStringList m_titles;
    int m_current = 0;
};
