#pragma once

#include <QtGlobal>

// Totals of the volume that holds the home folder; both 0 when it cannot be queried.
struct DiskInfo {
    qint64 total = 0;
    qint64 free = 0;

    bool operator==(const DiskInfo&) const = default;

    static DiskInfo current();
};
