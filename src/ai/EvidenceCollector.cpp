#include "ai/EvidenceCollector.h"

#include "platform/ByteFormat.h"
#include "platform/ProcessGroup.h"
#include "platform/RegularFile.h"
#include "platform/TextUnits.h"
#include "platform/ToolPaths.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace EvidenceCollector {

namespace {

constexpr int kMaxCommitChars = 200;
constexpr std::chrono::seconds kGitGrace{2};
// Far more than the excerpt's characters take, however wide they are; the rest of
// a large file is never read.
constexpr qsizetype kReadmeBytesRead = 64 * 1024;
constexpr int kMaxTypesListed = 4;
constexpr int kMaxTypesMeasured = 5;

// Never destroyed: a judgement may still be collecting while the process ends.
const QStringList& readmeNames() {
    static const QStringList& names = *new QStringList{
        QStringLiteral("README.md"), QStringLiteral("readme.md"), QStringLiteral("README"),
        QStringLiteral("README.txt"), QStringLiteral("说明.md")};
    return names;
}

const std::array<QLatin1String, 11> kCacheFolderNames{
    QLatin1String("Library"), QLatin1String("DerivedData"), QLatin1String("node_modules"),
    QLatin1String(".build"),  QLatin1String("build"),       QLatin1String("obj"),
    QLatin1String("Pods"),    QLatin1String("Carthage"),    QLatin1String("Temp"),
    QLatin1String("objc"),    QLatin1String(".gradle")};

// Folders with these extensions are single documents (bundles) on macOS, and
// their contents are not counted; on Linux the same extensions mark them.
const std::array<QLatin1String, 5> kPackageExtensions{
    QLatin1String("app"), QLatin1String("bundle"), QLatin1String("framework"),
    QLatin1String("plugin"), QLatin1String("kext")};

// The judged folder's repository is not the user's own: nothing its configuration
// names may run. The signature check is off on the command line, which beats
// log.showSignature, and the settings below name no program at all. The file-system
// monitor serves commands that read the index, which log does not; it is shut
// off all the same.
QStringList gitOptions() {
    QStringList options{QStringLiteral("--no-pager")};
    for (const char* setting :
         {"core.fsmonitor=false", "gpg.program=", "gpg.ssh.program=", "gpg.x509.program="})
        options << QStringLiteral("-c") << QLatin1String(setting);
    return options;
}

// In a partial clone git fetches a missing object through the transport the
// folder configures (its upload program, ssh command, credential helper). An
// empty list of allowed protocols refuses them all, whatever the configuration
// says; no prompt may wait on the terminal.
QProcessEnvironment gitEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QString());
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return environment;
}

// The first `limit` bytes of `path`, and whether that is all of it, when it is a
// regular file in its own right: a link, which may lead anywhere, is not followed,
// and nothing else (a FIFO, whose opening would wait for a writer; a device) is
// opened.
struct Beginning {
    QByteArray bytes;
    bool whole = false;
};

std::optional<Beginning> regularFileBeginning(const QString& path, qsizetype limit) {
    std::optional<QByteArray> bytes = RegularFile::read(path, O_NOFOLLOW, limit + 1);
    if (!bytes)
        return std::nullopt;
    const bool whole = bytes->size() <= limit;
    bytes->truncate(limit);
    return Beginning{*bytes, whole};
}

bool isListable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable();
}

// A symbolic link is never taken as the folder it points to.
bool isRealFolder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink();
}

// The extension as file names show it: after the last dot, which must not be
// the leading dot of a hidden name.
QString pathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool isPackage(const QString& name) {
    const QString extension = pathExtension(name);
    return std::any_of(
        kPackageExtensions.begin(), kPackageExtensions.end(),
        [&](QLatin1String known) { return extension.compare(known, Qt::CaseInsensitive) == 0; });
}

bool liesUnderCacheFolder(const QString& absolutePath) {
    const QStringList components = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(components.begin(), components.end(), [](const QString& component) {
        return std::find(kCacheFolderNames.begin(), kCacheFolderNames.end(), component) !=
               kCacheFolderNames.end();
    });
}

// Keys by value, largest first; equal values keep the keys' alphabetical order.
template <typename Value>
std::vector<std::pair<QString, Value>> largestFirst(const QMap<QString, Value>& values) {
    std::vector<std::pair<QString, Value>> sorted(values.keyValueBegin(), values.keyValueEnd());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

} // namespace

Evidence collect(const ScanItem& item) {
    Evidence evidence;
    const TopLevelTree tree = topLevelTree(item.path);
    evidence.treeSnippet = tree.text;
    evidence.fileCount = tree.entryCount;
    evidence.readmeSnippet = readmeSnippet(item.path);
    evidence.gitLastCommit = gitLastCommit(item.path);
    const TypeBreakdown types = typeBreakdown(item.path);
    evidence.typeBreakdown = types.text;
    evidence.cacheRatio = types.cacheRatio;
    evidence.sizeText = ByteFormat::fileStyle(item.size);
    evidence.lastModifiedText = item.ageText();
    evidence.path = item.path;
    return evidence;
}

TopLevelTree topLevelTree(const QString& folder) {
    if (!isListable(folder))
        return {QStringLiteral("（无法读取）"), 0};
    // Name order, so the same folder always reads the same.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const int count = static_cast<int>(entries.size());

    QStringList pieces;
    int folderNames = 0;
    int files = 0;
    QMap<QString, int> filesByType;
    const int examined = std::min(count, maxTreeItems * 2);
    for (int i = 0; i < examined; ++i) {
        const QFileInfo& entry = entries.at(i);
        if (isRealFolder(entry)) {
            if (folderNames < maxTreeItems) {
                pieces.append(entry.fileName() + QLatin1Char('/'));
                ++folderNames;
            }
            continue;
        }
        ++files;
        const QString extension = pathExtension(entry.fileName());
        ++filesByType[extension.isEmpty() ? QStringLiteral("无后缀")
                                          : QLatin1Char('.') + extension.toLower()];
    }

    if (files > 0) {
        QStringList types;
        for (const auto& [key, number] : largestFirst(filesByType)) {
            if (types.size() == kMaxTypesListed)
                break;
            types.append(key + QStringLiteral("×") + QString::number(number));
        }
        pieces.append(QStringLiteral("另有 ") + QString::number(files) +
                      QStringLiteral(" 个文件（") + types.join(QLatin1Char(' ')) +
                      QStringLiteral("）"));
    }
    if (pieces.isEmpty())
        return {QStringLiteral("（空目录）"), count};
    return {pieces.join(QLatin1Char(' ')), count};
}

std::optional<QString> readmeSnippet(const QString& folder) {
    for (const QString& name : readmeNames()) {
        const std::optional<Beginning> beginning =
            regularFileBeginning(folder + QLatin1Char('/') + name, kReadmeBytesRead);
        if (!beginning)
            continue;
        // Where the file goes on, the cut may fall inside a character; that is no
        // fault of its text.
        std::optional<QString> text;
        if (beginning->whole) {
            text = Utf8::decodeStrict(beginning->bytes);
        } else {
            Utf8::StreamDecoder decoder;
            text = decoder.feed(beginning->bytes);
            if (decoder.hasError())
                text.reset();
        }
        if (!text)
            continue;
        QString snippet = *text;
        snippet.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return TextUnits::leftCharacters(snippet.trimmed(), maxReadmeChars);
    }
    return std::nullopt;
}

std::optional<QString> gitLastCommit(const QString& path, std::chrono::milliseconds timeLimit) {
    // On the heap: a git that not even SIGKILL ends (on a hung mount) is handed
    // over at the time limit, and the judgement goes on.
    auto owned = std::make_unique<QProcess>();
    QProcess& git = *owned;
    git.setProcessEnvironment(gitEnvironment());
    git.setStandardInputFile(QProcess::nullDevice());
    git.setStandardErrorFile(QProcess::nullDevice());
    ProcessGroup::leadOwnGroup(git);
    git.start(ToolPaths::current().git,
              gitOptions() + QStringList{QStringLiteral("-C"), path, QStringLiteral("log"),
                                         QStringLiteral("-1"),
                                         QStringLiteral("--no-show-signature"),
                                         QStringLiteral("--format=%ci | %s")});
    if (!git.waitForStarted(-1))
        return std::nullopt;
    if (ProcessGroup::endWithin(owned, timeLimit, kGitGrace) != ProcessGroup::Ending::inTime)
        return std::nullopt;
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return std::nullopt;
    const std::optional<QString> output = Utf8::decodeStrict(git.readAllStandardOutput());
    if (!output)
        return std::nullopt;
    const QString line = output->trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return TextUnits::leftCharacters(line, kMaxCommitChars);
}

TypeBreakdown typeBreakdown(const QString& folder) {
    if (!isListable(folder))
        return {QStringLiteral("（无法统计）"), 0.0};

    const QDir::Filters filters =
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    // Depth first, each folder's contents right after the folder itself.
    std::vector<std::unique_ptr<QDirIterator>> pending;
    pending.push_back(std::make_unique<QDirIterator>(folder, filters));
    int visited = 0;
    qint64 total = 0;
    qint64 cache = 0;
    QMap<QString, qint64> bytesByType;
    while (!pending.empty()) {
        QDirIterator& level = *pending.back();
        if (!level.hasNext()) {
            pending.pop_back();
            continue;
        }
        if (visited >= maxEnumerate)
            break;
        level.next();
        ++visited;
        const QFileInfo entry = level.fileInfo();
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (!isPackage(entry.fileName()))
                pending.push_back(std::make_unique<QDirIterator>(entry.filePath(), filters));
            continue;
        }
        if (!entry.isFile())
            continue;
        const qint64 size = entry.size();
        const QString extension = pathExtension(entry.fileName());
        total += size;
        bytesByType[extension.isEmpty() ? QStringLiteral("(无后缀)")
                                        : QLatin1Char('.') + extension.toLower()] += size;
        if (liesUnderCacheFolder(entry.absoluteFilePath()))
            cache += size;
    }

    QStringList types;
    for (const auto& [key, bytes] : largestFirst(bytesByType)) {
        if (types.size() == kMaxTypesMeasured)
            break;
        types.append(key + QLatin1Char(' ') + ByteFormat::fileStyle(bytes));
    }
    const QString text =
        types.isEmpty() ? QStringLiteral("（无数据）") : types.join(QStringLiteral(", "));
    const double ratio = total < 1 ? 0.0 : double(cache) / double(total);
    return {text, ratio};
}

} // namespace EvidenceCollector
