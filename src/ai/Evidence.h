#pragma once

#include <QString>

#include <optional>

// The facts about one folder that go to the AI.
struct Evidence {
    QString path; // absolute; shortened and redacted only in the prompt block
    QString sizeText;
    int fileCount = 0; // non-hidden top-level entries
    QString lastModifiedText;
    QString treeSnippet;
    std::optional<QString> readmeSnippet;
    std::optional<QString> gitLastCommit;
    QString typeBreakdown;
    double cacheRatio = 0.0; // 0 to 1

    bool operator==(const Evidence&) const = default;

    // The labelled text that becomes the middle of the prompt.
    QString promptBlock() const;
};
