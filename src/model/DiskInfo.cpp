/*
 * Reads the total and available bytes of the volume that holds the home directory, or returns a
 * default-built value when they cannot be had.
 */
#include "model/DiskInfo.h"

#include <QDir>
#include <QStorageInfo>

DiskInfo DiskInfo::current() {
    const QStorageInfo storage(QDir::homePath());
    if (!storage.isValid() || !storage.isReady())
        return {};
    const qint64 total = storage.bytesTotal();
    const qint64 free = storage.bytesAvailable();
    // Never one figure without the other.
    if (total <= 0 || free < 0)
        return {};
    return {total, free};
}
