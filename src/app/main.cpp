#include "platform/DevLog.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::fprintf(stdout, "Orvane: the window is not built yet.\n");
    return 0;
}
