/*
 * Appends event batches to a file per day and clears out old files after each successful append.
 * deliver() holds one process-wide lock from choosing the file to the end of prune(), so batches
 * of different threads do not mix.
 */
#include "telemetry/LocalJSONLBackend.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <mutex>

namespace {

std::mutex g_appendLock;

} // namespace

DeliveryResult LocalJSONLBackend::deliver(const QList<AnalyticsEvent>& events) const {
    if (events.isEmpty())
        return {};
    QByteArray data;
    for (const AnalyticsEvent& event : events)
        data += event.toJson() + '\n';

    std::lock_guard lock(g_appendLock);
    // Append mode creates the file, which is how each day's file comes to exist.
    QFile file(todayURL());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return DeliveryResult::failure(file.errorString());
    // QFile buffers, so a full disk may show up only at flush(); a short write counts as a failure
    // too.
    if (file.write(data) != data.size() || !file.flush())
        return DeliveryResult::failure(file.errorString());
    file.close();
    prune();
    return {};
}

QString LocalJSONLBackend::directory() {
    const QString folder = AppPaths::appFolder() + QStringLiteral("/analytics");
    QDir().mkpath(folder);
    return folder;
}

QString LocalJSONLBackend::todayURL() {
    // The C locale keeps the digits ASCII. The day is that of writing: an event from 23:59
    // delivered at 00:01 lands in the next day's file.
    const QString day = QLocale::c().toString(Clock::now().toLocalTime(), u"yyyyMMdd");
    return directory() + QStringLiteral("/events-") + day + QStringLiteral(".jsonl");
}

// Goes by modification time, not by name, so any file left in this folder disappears after 14
// days.
void LocalJSONLBackend::prune() {
    const QDateTime cutoff = Clock::now().addSecs(-kKeepSeconds);
    const QFileInfoList entries =
        QDir(directory())
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Only files go; a folder here is not ours to empty.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && modified < cutoff)
            QFile::remove(entry.filePath());
    }
}
