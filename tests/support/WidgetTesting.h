#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <QLineEdit>

#include <functional>

// Helpers of the widget tests (header-only: the support library has no widgets).
namespace WidgetTesting {

// Call in init(): a symbol name missing from the icon table fails the test.
inline void failOnUnknownSymbols() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Unknown symbol")));
}

// Lets queued hand-overs and the screens' deferred refreshes run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The descendant of `parent` named `name`; a missing one ends the test run.
template <typename T> T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child widget named \"%s\"", name);
    return found;
}

// Where a one-line plain-text `label` draws its text, in `ancestor`'s coordinates:
// a label stretched taller than its text draws it further down.
inline QRect textRect(const QLabel& label, const QWidget& ancestor) {
    const QRect inLabel =
        label.style()->itemTextRect(label.fontMetrics(), label.contentsRect(),
                                    int(label.alignment()), label.isEnabled(), label.text());
    return QRect(label.mapTo(&ancestor, inLabel.topLeft()), inLabel.size());
}

// Saves a picture of `widget` as `name`.png when OV_SCREENSHOT_DIR names a folder,
// for a person to look at.
inline void screenshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("OV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    settle();
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Hands the next modal dialog of type T that opens within about 10 s to
// `answer`, which must close it.
template <typename T>
inline void answerNextDialog(std::function<void(T*)> answer, int attempts = 1000) {
    QTimer::singleShot(10, [answer = std::move(answer), attempts]() mutable {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (attempts > 1)
                answerNextDialog<T>(std::move(answer), attempts - 1);
            return;
        }
        answer(dialog);
    });
}

// Answers the next folder panel: chooses `folder`, or cancels the panel when
// `folder` is empty. `acceptLabel` receives the text of the panel's accept
// button, `startFolder` (when given) the folder the panel opened in.
inline void answerFolderPanel(const QString& folder, QString* acceptLabel,
                              QString* startFolder = nullptr) {
    answerNextDialog<QFileDialog>([folder, acceptLabel, startFolder](QFileDialog* panel) {
        *acceptLabel = panel->labelText(QFileDialog::Accept);
        if (startFolder)
            *startFolder = panel->directory().absolutePath();
        if (folder.isEmpty()) {
            panel->reject();
            return;
        }
        panel->setDirectory(QFileInfo(folder).path());
        panel->selectFile(folder);
        static_cast<QDialog*>(panel)->accept();
    });
}

// The shown buttons and fields under `area` that stick out of its left or right
// edge, by name (or class): what a too-wide column pushes out of sight.
inline QStringList controlsOutside(const QWidget& area) {
    QList<QWidget*> controls;
    for (QAbstractButton* button : area.findChildren<QAbstractButton*>())
        controls << button;
    for (QLineEdit* field : area.findChildren<QLineEdit*>())
        controls << field;
    QStringList outside;
    for (QWidget* control : controls) {
        if (!control->isVisible())
            continue;
        const QRect rect(control->mapTo(&area, QPoint(0, 0)), control->size());
        if (rect.left() < 0 || rect.right() >= area.width())
            outside << (control->objectName().isEmpty()
                            ? QString::fromLatin1(control->metaObject()->className())
                            : control->objectName());
    }
    return outside;
}

} // namespace WidgetTesting
