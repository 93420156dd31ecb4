#pragma once

#include "TempHome.h"

#include <QCoreApplication>
#include <QTest>

// Test entry points: the temp home is in place before the application object
// exists, so every path the code reads at start-up already points inside it.
#define ORVANE_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv) {                                                              \
        TempHome home;                                                                             \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#define ORVANE_TEST_GUI_MAIN(TestClass)                                                            \
    int main(int argc, char** argv) {                                                              \
        TempHome home;                                                                             \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
