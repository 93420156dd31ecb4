#pragma once

#include <QScrollArea>

// A vertical scroll view as tall as its content, up to a limit; beyond it the
// content scrolls.
class CappedScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit CappedScrollArea(int heightLimit, QWidget* parent = nullptr);

    // Call after the content changed; width changes are followed on their own.
    void fitHeight();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_limit;
};
