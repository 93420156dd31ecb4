#pragma once

#include "model/AIVerdict.h"
#include "model/ScanCategory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One reclaimable candidate found by a scan.
struct ScanItem {
    QUuid id = QUuid::createUuid();
    QString path;
    QString name;
    qint64 size = 0;
    std::optional<QDateTime> lastModified;
    ScanCategory category = ScanCategory::safeCache;
    QString reason;
    // The paths a clean-up acts on when the item is not the single entry at `path`.
    QStringList payload;
    std::optional<QString> aiNote;
    std::optional<AIVerdict> verdict;
    bool isSelected = false;

    bool operator==(const ScanItem&) const = default;

    // The age of `lastModified` in Chinese, measured against `now`.
    QString ageText(const QDateTime& now) const;
    // The same, against the application clock.
    QString ageText() const;
};

// Memberwise, like ==.
size_t qHash(const ScanItem& item, size_t seed = 0);
