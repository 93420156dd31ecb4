#pragma once

#include "model/ArchiveTarget.h"

#include <QString>
#include <QWidget>

#include <optional>

class BusyButton;
class CapsuleLabel;
class ElidedLabel;
class SymbolView;

// The row of one archive target: kind, name, kind title, the "当前" capsule of
// the active target, the endpoint, the last test's note, and the test, edit
// and remove buttons. A click anywhere else on the row makes it the active one.
class TargetRow final : public QWidget {
    Q_OBJECT

public:
    // The outcome of a target's last test, as its row shows it.
    struct Note {
        bool ok = false;
        QString text;

        bool operator==(const Note&) const = default;
    };

    TargetRow(const ArchiveTarget& target, bool active, bool probing,
              const std::optional<Note>& note, QWidget* parent = nullptr);

    // Shows new values in the widgets the row already has, so a press held on
    // it, or on one of its buttons, is not lost.
    void showValues(const ArchiveTarget& target, bool active, bool probing,
                    const std::optional<Note>& note);

    const ArchiveTarget& target() const { return m_target; }
    bool isActive() const { return m_active; }

    static constexpr qreal kCornerRadius = 8;

Q_SIGNALS:
    void activated();
    void testRequested();
    void editRequested();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* buildTexts();

    ArchiveTarget m_target;
    bool m_active = false;
    bool m_pressed = false;

    SymbolView* m_kind = nullptr;
    ElidedLabel* m_name = nullptr;
    CapsuleLabel* m_kindTitle = nullptr;
    CapsuleLabel* m_activeBadge = nullptr;
    ElidedLabel* m_endpoint = nullptr;
    QWidget* m_noteRow = nullptr;
    SymbolView* m_noteSymbol = nullptr;
    ElidedLabel* m_noteText = nullptr;
    BusyButton* m_test = nullptr;
};
