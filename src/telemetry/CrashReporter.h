#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

// The crash session (a run flag that outlives a crash), the system's crash
// reports of this application, and the diagnostics text. Everything runs on the
// calling thread; reports are only ever read.
namespace CrashReporter {

// One parsed crash report.
struct CrashSummary {
    QString id; // the report's file name
    QUrl url;
    QDateTime date;
    QString version;   // "?" when the report does not say
    QString exception; // empty when none could be read
    QStringList topFrames;

    bool operator==(const CrashSummary&) const = default;
};

size_t qHash(const CrashSummary& summary, size_t seed = 0);

struct Diagnostics {
    QString text;

    bool operator==(const Diagnostics&) const = default;
};

// Whether the previous run ended abnormally, as found by beginSession(); false
// until the application entry stores it.
bool lastAbnormal();
void setLastAbnormal(bool abnormal);

// Tests the flag left by the previous run and writes this run's flag. True when
// the flag names a process that no longer exists.
bool beginSession();
// Removes this run's flag.
void endSession();
// Whether a run flag exists.
bool hasStaleSession();

// The application's support folder, created when missing.
QString supportDir();
// The folder the system writes this user's crash reports to.
QString reportsDir();

// Reports not marked as seen yet, newest first.
QList<CrashSummary> newReports();
// Remembers the reports as seen (the last 200 names are kept).
void markSeen(const QList<CrashSummary>& reports);
// Reports modified within the last `withinHours` hours, newest first, at most `limit`.
QList<CrashSummary> recentReports(int withinHours, int limit);

// The plain-text bundle the user sends with feedback.
Diagnostics buildDiagnostics(const QList<CrashSummary>& crashes);

} // namespace CrashReporter
