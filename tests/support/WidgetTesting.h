#pragma once

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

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

} // namespace WidgetTesting
