/*
 * Builds the labelled prompt text for one folder, passing the path, README excerpt and commit line
 * through the redactor and adding the other fields as they are.
 */
#include "ai/Evidence.h"

#include "ai/PrivacyRedactor.h"

#include <cmath>

QString Evidence::promptBlock() const {
    QString block = QStringLiteral("【路径】") + PrivacyRedactor::path(path);
    block += QStringLiteral("\n【体积】") + sizeText;
    block += QStringLiteral("  【文件数】") + QString::number(fileCount);
    block += QStringLiteral("\n【最后修改】") + lastModifiedText;
    block += QStringLiteral("\n【顶层结构】") + treeSnippet;
    block += QStringLiteral("\n【类型分布】") + typeBreakdown;
    // Truncated, not rounded: a ratio of 0.999 reads 99%, so 100% is not claimed early.
    block += QStringLiteral("\n【缓存占比】") +
             QString::number(static_cast<qint64>(std::trunc(cacheRatio * 100.0))) +
             QStringLiteral("%");
    if (readmeSnippet && !readmeSnippet->isEmpty())
        block += QStringLiteral("\n【README 摘要】") + PrivacyRedactor::text(*readmeSnippet);
    if (gitLastCommit)
        block += QStringLiteral("\n【git 最后提交】") + PrivacyRedactor::text(*gitLastCommit);
    else
        block += QStringLiteral("\n【git】不是 git 仓库");
    return block;
}
