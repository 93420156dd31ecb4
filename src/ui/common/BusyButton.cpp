/*
 * Lays a spinner and a label over a push button whose own text stays empty, and measures the
 * button as if it carried the label's text. setBusy() swaps the label's text, shows or hides the
 * spinner and asks the layout for a new size. Font and palette changes reach the label through
 * changeEvent().
 */
#include "ui/common/BusyButton.h"

#include "ui/common/Spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyleOptionButton>

namespace {

constexpr int kGap = 4;

} // namespace

BusyButton::BusyButton(const QString& text, const QString& busyText, int spinnerDiameter,
                       QWidget* parent)
    : QPushButton(parent), m_text(text), m_busyText(busyText),
      m_spinner(new Spinner(spinnerDiameter)), m_label(new QLabel(text)) {
    // The label draws the text, so the button's own text stays empty.
    m_label->setTextFormat(Qt::PlainText);
    // Presses on the label and the spinner go through to the button beneath them.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    layout->addStretch(1);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BusyButton::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_label->setText(busy ? m_busyText : m_text);
    updateGeometry();
}

QString BusyButton::labelText() const {
    return m_label->text();
}

QSize BusyButton::sizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style measures the option, so it gets the label's text in place of the button's empty
    // one.
    option.text = labelText();
    const QFontMetrics metrics(font());
    QSize contents(metrics.horizontalAdvance(option.text), metrics.height());
    // The gap counts only while the spinner shows: a text 60 wide and a spinner 12 wide need 60 +
    // 12 + 4 = 76.
    if (m_busy)
        contents.rwidth() += m_spinner->width() + kGap;
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

void BusyButton::changeEvent(QEvent* event) {
    // The label follows the button's font and text colours.
    if (event->type() == QEvent::FontChange) {
        m_label->setFont(font());
        updateGeometry();
    } else if (event->type() == QEvent::PaletteChange) {
        QPalette palette = m_label->palette();
        // Each group is copied by itself, so a disabled button's label takes the disabled text
        // colour.
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText,
                             this->palette().color(group, QPalette::ButtonText));
        m_label->setPalette(palette);
    }
    QPushButton::changeEvent(event);
}
