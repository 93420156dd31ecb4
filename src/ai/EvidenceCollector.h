#pragma once

#include "ai/Evidence.h"
#include "model/ScanItem.h"

#include <QString>

#include <chrono>
#include <optional>

// Gathers the evidence about one folder. Blocking, never fails: what cannot be
// read becomes a placeholder text or an absent value.
namespace EvidenceCollector {

// At most twice this many top-level entries are examined, and at most this many
// folder names shown.
constexpr int maxTreeItems = 24;
constexpr int maxReadmeChars = 600;
constexpr int maxEnumerate = 6000;
constexpr std::chrono::seconds gitTimeLimit{10};

struct TopLevelTree {
    QString text;
    int entryCount = 0;
    bool operator==(const TopLevelTree&) const = default;
};

struct TypeBreakdown {
    QString text;
    double cacheRatio = 0.0;
    bool operator==(const TypeBreakdown&) const = default;
};

Evidence collect(const ScanItem& item);

TopLevelTree topLevelTree(const QString& folder);
std::optional<QString> readmeSnippet(const QString& folder);
// The last commit of the repository holding `path`, as "date | subject"; nothing
// when git has not ended within `timeLimit` (git is then ended).
std::optional<QString> gitLastCommit(const QString& path,
                                     std::chrono::milliseconds timeLimit = gitTimeLimit);
TypeBreakdown typeBreakdown(const QString& folder);

} // namespace EvidenceCollector
