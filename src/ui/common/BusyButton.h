#pragma once

#include <QPushButton>

class QLabel;
class Spinner;

// A push button whose label is its text or, while busy, a small spinner before
// a second text. It stays clickable while busy unless the caller disables it.
class BusyButton final : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QString& text, const QString& busyText, int spinnerDiameter,
               QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // The text the label shows now.
    QString labelText() const;
    Spinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QString m_busyText;
    bool m_busy = false;
    Spinner* m_spinner;
    QLabel* m_label;
};
