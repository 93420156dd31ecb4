#pragma once

#include "model/DiskInfo.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <utility>

// The ring of used space on the home volume: a track, an arc from the top
// running clockwise in a colour pair chosen by how full the volume is, and the
// used percentage in the centre. A change of the fraction animates.
class DiskRing final : public QWidget {
    Q_OBJECT

public:
    explicit DiskRing(const DiskInfo& info = {}, QWidget* parent = nullptr);

    DiskInfo info() const { return m_info; }
    void setInfo(const DiskInfo& info);
    // The fraction the arc is drawn at now; it trails `info` while animating.
    double shownFraction() const { return m_shown; }
    QString percentText() const { return percentText(usedFraction(m_info)); }

    // (total − free) / total, or 0 when total is not above 0.
    static double usedFraction(const DiskInfo& info);
    static std::pair<QColor, QColor> ringColors(const DiskInfo& info);
    // The fraction as a whole percentage in the user's locale.
    static QString percentText(double fraction);

    static constexpr int kSide = 172;
    static constexpr int kLineWidth = 16;
    static constexpr int kAnimationMilliseconds = 600;

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiskInfo m_info;
    double m_shown;
    QVariantAnimation m_animation;
};
