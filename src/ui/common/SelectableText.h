#pragma once

#include <QTextEdit>

// Plain text that the mouse can select and that wraps at word boundaries, or
// anywhere when one word is longer than the line: a host name or a path with no
// blank in it cannot widen its column, as it would in a word-wrapped label.
class SelectableText final : public QTextEdit {
    Q_OBJECT

public:
    explicit SelectableText(const QString& text, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The text never scrolls itself: the wheel belongs to the page around it.
    void wheelEvent(QWheelEvent* event) override;
};
