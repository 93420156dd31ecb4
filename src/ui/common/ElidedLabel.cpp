/*
 * Fits a text into a width and paints the resulting lines. fitted() does this in one of three
 * ways: a single line that may shrink before it is cut, several lines cut in the middle, or
 * several lines cut at the end. Its result is cached for one width in m_fitted, which
 * displayedLines(), heightForWidth() and paintEvent() share. A change that affects the fit has to
 * go through textChanged(), which drops the cache and asks for a new layout and a repaint.
 */
#include "ui/common/ElidedLabel.h"

#include "platform/TextUnits.h"
#include "ui/common/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr QChar kEllipsis(0x2026);

// The height one line needs. Some fonts (DejaVu Sans Mono among them) draw the
// underscore below their own descent; without room for it, "a_b" reads "a b".
int lineHeight(const QFontMetrics& metrics) {
    // bottom() is the last row itself, hence the + 1: an ascent of 12 and an underscore reaching
    // row 4 need 17, even where height() is 15.
    return std::max(metrics.height(),
                    metrics.ascent() + metrics.boundingRect(QLatin1Char('_')).bottom() + 1);
}

// Every line `text` wraps into at `width`, trailing blanks dropped.
QStringList wrapAll(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines;
}

// `text` wrapped into at most `maximumLines` lines at `width`; when it needs
// more, characters are taken out of its middle for one "…" until it fits, so
// both ends (of a path, say) stay readable.
QStringList wrapElidingMiddle(QString text, const QFont& font, int width, int maximumLines) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList lines = wrapAll(text, font, width);
    if (lines.size() <= maximumLines)
        return lines;
    // Cuts fall between user-perceived characters only.
    QList<qsizetype> bounds{0};
    TextUnits::CharacterWalker walker(text);
    // Holds the start of each character and then the text's end, so n characters give n + 1
    // entries. characterEnd() has to move forward for this loop to end.
    while (bounds.last() < text.size())
        bounds << walker.characterEnd(bounds.last());
    const qsizetype characters = bounds.size() - 1;
    const auto shortened = [&](qsizetype kept) {
        // The head gets the odd character: keeping 5 of 12 leaves the first 3 and, from
        // bounds.at(10), the last 2.
        const qsizetype head = (kept + 1) / 2;
        return text.left(bounds.at(head)) + kEllipsis +
               text.mid(bounds.at(characters - (kept - head)));
    };
    qsizetype fits = 0, tooMany = characters;
    // Binary search for the most characters that fit. The whole text failed above, so `tooMany`
    // starts there: with 12 characters the first try keeps 6.
    while (tooMany - fits > 1) {
        const qsizetype kept = (fits + tooMany) / 2;
        if (wrapAll(shortened(kept), font, width).size() <= maximumLines)
            fits = kept;
        else
            tooMany = kept;
    }
    lines = wrapAll(shortened(fits), font, width);
    // The loop never tries 0 kept characters, so the line limit is enforced once more for that
    // case.
    while (lines.size() > maximumLines)
        lines.removeLast();
    return lines;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    textChanged();
}

void ElidedLabel::setSymbol(const QString& symbolName) {
    if (m_symbol == symbolName)
        return;
    m_symbol = symbolName;
    if (!m_symbol.isEmpty())
        Symbols::require(m_symbol);
    textChanged();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    textChanged();
}

void ElidedLabel::setMaximumLineCount(int lines) {
    // Zero or less counts as 1, since fitted() needs room for one line.
    m_maximumLines = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_maximumLines > 1);
    // A fixed height would hold several lines to the height of one: a layout
    // never makes an item taller than its size hint unless it may grow.
    policy.setVerticalPolicy(m_maximumLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    textChanged();
}

void ElidedLabel::setMinimumScaleFactor(double factor) {
    // A factor of 1.0 turns shrinking off, as fitted() shrinks only for a scale below it.
    m_minimumScale = std::clamp(factor, 0.1, 1.0);
    textChanged();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    // Alignment moves the lines but not their breaks, so the cached fit stays valid.
    update();
}

void ElidedLabel::textChanged() {
    // No real width is -1, so the next fitted() call computes anew.
    m_fitted.width = -1;
    updateGeometry();
    update();
}

void ElidedLabel::changeEvent(QEvent* event) {
    // The cached lines were measured with the old font.
    if (event->type() == QEvent::FontChange)
        textChanged();
    QWidget::changeEvent(event);
}

int ElidedLabel::symbolSide() const {
    // fontInfo() gives pixels even for a font set in points, where font().pixelSize() is -1.
    return m_symbol.isEmpty() ? 0 : std::max(1, fontInfo().pixelSize());
}

int ElidedLabel::symbolSpace() const {
    const int side = symbolSide();
    // A side of 13 takes 13 + 4 = 17 pixels, a side of 6 takes 6 + 3 = 9.
    return side == 0 ? 0 : side + std::max(3, side / 3);
}

// The result is the cache itself: a later call with another width overwrites what the reference
// shows.
const ElidedLabel::Fitted& ElidedLabel::fitted(int width) const {
    if (m_fitted.width == width)
        return m_fitted;
    Fitted result;
    result.width = width;
    result.font = font();
    const int available = std::max(0, width - symbolSpace());

    if (m_maximumLines == 1) {
        QString line = m_text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const int natural = QFontMetrics(result.font).horizontalAdvance(line);
        if (natural > available && m_minimumScale < 1.0 && natural > 0) {
            // A text 120 wide with 90 available wants 0.75; a minimum of 0.8 wins, and 13 pixels
            // become floor(10.4) = 10. What is still too wide is elided below.
            const double scale = std::max(m_minimumScale, double(available) / natural);
            const int pixelSize = fontInfo().pixelSize();
            result.font.setPixelSize(std::max(1, int(std::floor(pixelSize * scale))));
        }
        result.lines << QFontMetrics(result.font).elidedText(line, m_elideMode, available);
    } else if (m_elideMode == Qt::ElideMiddle) {
        result.lines = wrapElidingMiddle(m_text, result.font, available, m_maximumLines);
        if (result.lines.isEmpty())
            result.lines << QString();
    } else {
        QString text = m_text;
        // QTextLayout breaks a line at a LineSeparator, but not at '\n'.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, result.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const QFontMetrics metrics(result.font);
        layout.beginLayout();
        while (result.lines.size() < m_maximumLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(available);
            if (result.lines.size() == m_maximumLines - 1) {
                // The last line shows the rest of its paragraph; a cut, or a
                // paragraph after it, ends the line with "…".
                QString rest = text.mid(line.textStart());
                const qsizetype feed = rest.indexOf(QChar::LineSeparator);
                // A separator at the very end hides nothing: on the last line "a\n" shows "a",
                // while "a\nb" shows "a…".
                const bool more = feed >= 0 && feed + 1 < rest.size();
                if (feed >= 0)
                    rest.truncate(feed);
                QString shown = metrics.elidedText(rest, Qt::ElideRight, available);
                // If the mark does not fit behind the whole rest, eliding to a width smaller by
                // the mark forces a cut, which brings its own "…".
                if (more && !shown.endsWith(kEllipsis)) {
                    const QString marked = rest + kEllipsis;
                    shown =
                        metrics.horizontalAdvance(marked) <= available
                            ? marked
                            : metrics.elidedText(rest, Qt::ElideRight,
                                                 available - metrics.horizontalAdvance(kEllipsis));
                }
                result.lines << shown;
                break;
            }
            QString part = text.mid(line.textStart(), line.textLength());
            // The line's length includes the separator that ended it, which must not be painted.
            part.remove(QChar::LineSeparator);
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            result.lines << part;
        }
        layout.endLayout();
        // At least one line is kept, so heightForWidth() never counts below one.
        if (result.lines.isEmpty())
            result.lines << QString();
    }
    m_fitted = result;
    return m_fitted;
}

QStringList ElidedLabel::displayedLines() const {
    return fitted(width()).lines;
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = symbolSpace() + metrics.horizontalAdvance(line) + 1;
    // For several lines this refits the cache at the natural width; the next paint fits again at
    // the actual one.
    return QSize(width, m_maximumLines > 1 ? heightForWidth(width) : lineHeight(metrics));
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(symbolSpace() + metrics.horizontalAdvance(kEllipsis), lineHeight(metrics));
}

bool ElidedLabel::hasHeightForWidth() const {
    return m_maximumLines > 1;
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const qsizetype lines = fitted(width).lines.size();
    // The first line takes lineHeight(), each further one lineSpacing(): 3 lines at 17 and 16 give
    // 17 + 2 * 16 = 49.
    return int(lineHeight(metrics) + (lines - 1) * metrics.lineSpacing());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Fitted& fit = fitted(width());
    const QColor color = palette().color(QPalette::WindowText);
    const QFontMetrics metrics(fit.font);
    painter.setFont(fit.font);
    painter.setPen(color);

    const bool right = m_alignment & Qt::AlignRight;
    // One line is centred vertically, so a shrunk font stays on the line.
    int y = fit.lines.size() == 1 ? (height() - lineHeight(metrics)) / 2 : 0;
    for (qsizetype i = 0; i < fit.lines.size(); ++i) {
        const QString& line = fit.lines[i];
        int x = right ? std::max(0, width() - metrics.horizontalAdvance(line) - symbolSpace()) : 0;
        if (i == 0 && !m_symbol.isEmpty()) {
            const int side = symbolSide();
            Symbols::paint(painter, QRectF(x, y + (metrics.height() - side) / 2.0, side, side),
                           m_symbol, color);
        }
        // Every line is shifted, so in left alignment wrapped lines start under the first line's
        // text, not under its symbol.
        x += symbolSpace();
        painter.drawText(x, y + metrics.ascent(), line);
        y += metrics.lineSpacing();
    }
}
