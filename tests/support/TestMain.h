#pragma once

#include "TempHome.h"

#include <QCoreApplication>
#include <QTest>

// Test entry points: the temp home is in place before the application object
// exists, so every path the code reads at start-up already points inside it.
template <typename TestClass, typename Application = QCoreApplication>
int orvaneTestMain(int argc, char** argv) {
    TempHome home;
    Application app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

#define ORVANE_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv) {                                                              \
        return orvaneTestMain<TestClass>(argc, argv);                                              \
    }

// For widget tests: include <QApplication> first.
#define ORVANE_TEST_GUI_MAIN(TestClass)                                                            \
    int main(int argc, char** argv) {                                                              \
        return orvaneTestMain<TestClass, QApplication>(argc, argv);                                \
    }
