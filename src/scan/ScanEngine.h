#pragma once

#include "model/ScanItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Walks fixed places in the home folder and turns what it finds into scan items.
// Synchronous: blocks the calling thread for the whole walk.
class ScanEngine {
public:
    using Progress = std::function<void(const QString&)>;
    using SizeFunction = std::function<qint64(const QString&)>;

    struct Rule {
        const char* path;
        const char* label;
    };

    // `sizeOf` measures a candidate; by default the disk-usage program does.
    explicit ScanEngine(SizeFunction sizeOf = {});

    const QStringList& scanRoots() const { return m_scanRoots; }

    QList<ScanItem> scan(const Progress& progress) const;

    // Disk usage of a path in bytes as du counts it, 0 when it cannot be measured.
    // A plain file is measured from its attributes, anything else by du.
    static qint64 duSize(const QString& path);
    // Modification date of the item itself (a symbolic link is not followed).
    static std::optional<QDateTime> mtime(const QString& path);

    static const QList<Rule>& cacheRules();
    // Where a cache rule looks: "Library/Caches" and what lies in it are in the
    // platform's cache folder, the other rules in the home folder.
    QString cacheRulePath(const Rule& rule) const;
    static const QList<Rule>& protectedRules();

    static constexpr qint64 kCacheLimit = 52'428'800;
    static constexpr qint64 kProtectedLimit = 1'073'741'824;
    static constexpr qint64 kCandidateLimit = 209'715'200;
    static constexpr qint64 kColdYearSize = 524'288'000;
    static constexpr qint64 kColdHalfYearSize = 2'147'483'648;
    static constexpr qint64 kLargeSize = 3'221'225'472;
    static constexpr qint64 kInstallerLimit = 104'857'600;

private:
    static qint64 fileSize(const QString& path);
    static std::optional<QString> protectedHit(const QString& relative);

    void scanCacheFolders(const Progress& progress, QList<ScanItem>& items) const;
    void scanRootEntries(const Progress& progress, QList<ScanItem>& items) const;
    void scanInstallers(QList<ScanItem>& items) const;
    qint64 measure(const QString& path) const;

    QString m_home;
    QString m_cacheFolder;
    QStringList m_scanRoots;
    SizeFunction m_sizeOf;
};
