#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

// Small pieces the wizard's pages and rows share.
namespace WizardLook {

// Plain text wrapping over as many lines as it needs.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color,
                      QWidget* parent = nullptr);

// A symbol before a text that wraps over as many lines as it needs; the
// symbol sits on the first line, in the text's colour and size.
QWidget* symbolText(const QString& symbolName, const QString& text, const QFont& font,
                    const QColor& color, QWidget* parent = nullptr);

// "·" and a wrapping text in size 10, top-aligned: one prerequisite or caution.
QWidget* bulletRow(const QString& text, QWidget* parent = nullptr);

// A titled text field: the title in size 11, the field and, when given, the
// hint under it in size 9.
QWidget* field(const QString& title, QLineEdit* edit, const QString& hint = QString(),
               QWidget* parent = nullptr);

// Shows `text` in `edit` unless it shows it already, so the caret of the field
// being typed in stays where it is.
void showText(QLineEdit* edit, const QString& text);

// A one-pixel upright separator.
QWidget* verticalDivider(QWidget* parent = nullptr);

// A rounded rectangle filled with one colour, with an optional outline drawn
// inside its edge, behind whatever layout it holds.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    RoundedPanel(qreal radius, const QColor& fill, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setBorder(const QColor& color, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 0;
};

} // namespace WizardLook
