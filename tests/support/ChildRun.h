#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// A program run as a child of the test with the test's temp home and without a
// display, and what it printed.
struct ChildRun {
    QStringList lines; // standard output, one entry a line
    QByteArray standardError;
    int exitCode = -1; // -1 when it crashed or ran over the two minutes it gets

    static ChildRun of(const QString& program, const QStringList& arguments,
                       const QMap<QString, QString>& extraEnvironment = {},
                       const QString& workingDirectory = {});
};
