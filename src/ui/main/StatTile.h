#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class ElidedLabel;

// One category tile of the dashboard: an icon on a tinted square, the title,
// the formatted size and a short explanation, in a card. Tiles in one row
// share its width equally.
class StatTile final : public QWidget {
    Q_OBJECT

public:
    StatTile(const QString& title, const QString& value, const QString& subtitle,
             const QColor& color, const QString& icon, QWidget* parent = nullptr);

    QString title() const;
    QString value() const;
    void setValue(const QString& value);
    QString subtitle() const;

private:
    ElidedLabel* m_title;
    ElidedLabel* m_value;
    ElidedLabel* m_subtitle;
};
