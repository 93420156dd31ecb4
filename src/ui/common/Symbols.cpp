/*
 * Turns symbol names into tinted pictures from SVG files in the compiled resources. A name leads
 * to one cached renderer, and pixmap() has it drawn and recoloured for a colour and a device size,
 * keeping the result in QPixmapCache. paint() and the icon engine both end in pixmap(), so the
 * same symbol, colour and device size share one picture. A name that cannot be loaded yields a
 * null renderer, and callers answer it with an empty pixmap or no drawing.
 */
#include "ui/common/Symbols.h"

#include "ui/common/Theme.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

// Outside any namespace, as the resource initialiser requires.
static void initSymbolResource() {
    Q_INIT_RESOURCE(symbols);
}

namespace Symbols {

namespace {

const QString& folder() {
    // The comma expression registers the resource before the path exists; both run once, on the
    // first call, and all lookups get their path from here.
    static const QString path = (initSymbolResource(), QStringLiteral(":/symbols"));
    return path;
}

QString resourcePath(const QString& name) {
    return folder() + QLatin1Char('/') + name + QStringLiteral(".svg");
}

// Returns a pointer owned by the cache, or null; entries are never removed, so callers may use it
// without owning it.
QSvgRenderer* renderer(const QString& name) {
    // Views live on the main thread only, so one unguarded cache is enough.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return found->get();
    std::shared_ptr<QSvgRenderer> loaded;
    const QString path = resourcePath(name);
    if (QFile::exists(path)) {
        loaded = std::make_shared<QSvgRenderer>(path);
        if (!loaded->isValid())
            loaded.reset();
    }
    if (!loaded)
        qWarning("Unknown symbol name \"%s\"", qPrintable(name));
    // A failed lookup is cached as null too, so a wrong name is warned about once, not at every
    // paint.
    cache.insert(name, loaded);
    return loaded.get();
}

// Draws the icon's shape in `color`. Some symbolic icons are drawn faded (the
// theme's look for an inactive state); the shape is scaled to full strength
// first, so the colour alone decides how strong the symbol looks.
QImage tinted(QSvgRenderer& svg, const QColor& color, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; unpainted ones must count as alpha 0 below.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF size = svg.defaultSize();
        if (size.isEmpty())
            size = QSizeF(side, side);
        // With a side of 32, a 16 by 8 icon becomes 32 by 16 and is centred 8 pixels down.
        size.scale(side, side, Qt::KeepAspectRatio);
        const QRectF target((side - size.width()) / 2, (side - size.height()) / 2, size.width(),
                            size.height());
        svg.render(&painter, target);
    }
    int maxAlpha = 0;
    for (int y = 0; y < side; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(line[x]));
    }
    // Nothing was drawn, and the division below needs a nonzero maximum.
    if (maxAlpha == 0)
        return image;
    // With an opaque colour and a maximum of 128 the factor is about 1.99, so alpha 128 becomes
    // 255 and 64 becomes 128.
    const double strength = color.alphaF() * 255.0 / double(maxAlpha);
    const int red = color.red(), green = color.green(), blue = color.blue();
    for (int y = 0; y < side; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int alpha = std::min(255, int(qAlpha(line[x]) * strength + 0.5));
            // The image format stores premultiplied pixels, so the new colour is multiplied by its
            // alpha.
            line[x] = qPremultiply(qRgba(red, green, blue, alpha));
        }
    }
    return image;
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, QColor disabledColor)
        : m_name(std::move(name)), m_color(color), m_disabledColor(disabledColor) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        Symbols::paint(*painter, rect, m_name, colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return Symbols::pixmap(m_name, colorFor(mode), std::min(size.width(), size.height()),
                               scale);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine* clone() const override {
        return new SymbolIconEngine(m_name, m_color, m_disabledColor);
    }

    QString key() const override { return QStringLiteral("OrvaneSymbol"); }

    bool isNull() override { return renderer(m_name) == nullptr; }

private:
    QColor colorFor(QIcon::Mode mode) const {
        if (mode != QIcon::Disabled)
            return m_color;
        // An invalid colour stands for none given.
        return m_disabledColor.isValid() ? m_disabledColor : Theme::withOpacity(m_color, 0.35);
    }

    QString m_name;
    QColor m_color;
    QColor m_disabledColor;
};

} // namespace

bool contains(const QString& name) {
    // Tests for the file only; nothing is loaded, cached or logged.
    return QFile::exists(resourcePath(name));
}

void require(const QString& name) {
    renderer(name);
}

QStringList names() {
    QStringList result;
    const QStringList files = QDir(folder()).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString& file : files)
        result << file.chopped(4);
    result.sort();
    return result;
}

QPixmap pixmap(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    if (pixelSize <= 0)
        return {};
    QSvgRenderer* svg = renderer(name);
    if (!svg)
        return {};
    const int side = std::max(1, qRound(pixelSize * devicePixelRatio));
    // The key holds the device side, not the ratio: 16 at ratio 2 and 32 at ratio 1 share an
    // entry.
    const QString key = QStringLiteral("orvane-symbol:%1:%2:%3")
                            .arg(name, QString::number(color.rgba(), 16), QString::number(side));
    QPixmap result;
    if (!QPixmapCache::find(key, &result)) {
        result = QPixmap::fromImage(tinted(*svg, color, side));
        QPixmapCache::insert(key, result);
    }
    // Set after the lookup, on this copy, because entries are shared between ratios.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor) {
    require(name);
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color, disabledColor));
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A side of 14.5 is rendered at 15 logical pixels and scaled to fit the target.
    const QPixmap image = pixmap(name, color, qCeil(side), ratio);
    if (image.isNull())
        return;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, image, QRectF(QPointF(0, 0), image.size()));
}

} // namespace Symbols
