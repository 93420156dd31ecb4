/*
 * Finds cache folders, entries of the scan roots and downloaded installers that take up much
 * space, and returns them largest first. scan() runs three passes that append to one list, then
 * sorts it stably, so items of equal size keep the order of the passes. The first two passes take
 * sizes from measure(), which uses the function given to the constructor or else duSize(); the
 * installer pass adds up file lengths. The category given to an item follows from the pass and,
 * for unprotected root entries, from age and size.
 */
#include "scan/ScanEngine.h"

#include "platform/ByteFormat.h"
#include "platform/CacheFolder.h"
#include "platform/Clock.h"
#include "platform/DecimalText.h"
#include "platform/NativeNames.h"
#include "platform/ProcessGroup.h"
#include "platform/TextUnits.h"
#include "platform/ToolPaths.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace {

QString joinPath(const QString& base, const QString& component) {
    return base + QLatin1Char('/') + component;
}

// Direct entries in the order the file system gives them; a failure lists nothing.
// A name with no exact text is left out: its text would reach another entry.
QStringList listEntries(const QString& folder) {
    QStringList names;
    for (const NativeNames::Entry& entry : NativeNames::list(folder)) {
        if (entry.exact)
            names.append(entry.name);
    }
    return names;
}

// Follows links, so a dangling link counts as absent here, whereas linkStat() would still describe
// it.
bool existsAt(const QString& path) {
    return QFileInfo::exists(path);
}

// lstat() describes a link itself, so sizes and dates taken from here are never those of its
// target.
std::optional<struct stat> linkStat(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

ScanItem makeItem(const QString& path, const QString& name, qint64 size, ScanCategory category,
                  const QString& reason) {
    ScanItem item;
    item.path = path;
    item.name = name;
    item.size = size;
    item.lastModified = ScanEngine::mtime(path);
    item.category = category;
    item.reason = reason;
    return item;
}

} // namespace

// The tables are never destroyed: a scan or clean-up may still read them while
// the process ends.
const QList<ScanEngine::Rule>& ScanEngine::cacheRules() {
    // Paths are relative to the home folder, apart from the cache folder that cacheRulePath()
    // swaps in. Rules may nest: "Library/Caches/CocoaPods" lies inside "Library/Caches", so both
    // can yield an item and their sizes overlap.
    static const QList<Rule>& rules = *new QList<Rule>{
        {"Library/Unity/cache", "Unity 资源缓存"},
        {"Library/Caches", "应用缓存总目录"},
        {"Library/Logs", "应用日志"},
        {"Library/Developer/Xcode/DerivedData", "Xcode 编译产物"},
        {"Library/Developer/Xcode/iOS DeviceSupport", "iOS 真机调试符号"},
        {"Library/Developer/CoreSimulator/Caches", "模拟器缓存"},
        {".workbuddy/logs", "WorkBuddy 日志"},
        {".workbuddy/traces", "WorkBuddy 调用追踪"},
        {".npm/_cacache", "npm 包缓存"},
        {".gradle/caches", "Gradle 构建缓存"},
        {"Library/pnpm/store", "pnpm 包仓库"},
        {"Library/Caches/CocoaPods", "CocoaPods 缓存"},
    };
    return rules;
}

const QList<ScanEngine::Rule>& ScanEngine::protectedRules() {
    static const QList<Rule>& rules = *new QList<Rule>{
        {"Library/Android", "Android SDK"},
        {"Library/Developer", "Xcode 工具链"},
        {"Library/Java", "Java 运行时"},
        {"flutter", "Flutter SDK"},
        {"TuyaOpen", "涂鸦开发框架"},
        {"node_modules", "依赖目录"},
        {".git", "版本库"},
        {"Library/Application Support", "应用数据"},
        {"Library/Containers", "沙盒应用数据"},
        {"Library/Group Containers", "共享容器数据"},
        {"Library/Keychains", "钥匙串"},
        {"Library/Mail", "邮件数据"},
        {"Library/Messages", "信息数据"},
    };
    return rules;
}

ScanEngine::ScanEngine(SizeFunction sizeOf)
    : m_home(QDir::homePath()), m_cacheFolder(CacheFolder::path()),
      m_scanRoots{QStringLiteral("Code"),      QStringLiteral("wkspaces"),
                  QStringLiteral("wkspace"),   QStringLiteral("Projects"),
                  QStringLiteral("Downloads"), QStringLiteral("Documents"),
                  QStringLiteral("Movies"),    QStringLiteral("Pictures")},
      m_sizeOf(std::move(sizeOf)) {}

QList<ScanItem> ScanEngine::scan(const Progress& progress) const {
    QList<ScanItem> items;
    scanCacheFolders(progress, items);
    scanRootEntries(progress, items);
    scanInstallers(items);
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
    return items;
}

QString ScanEngine::cacheRulePath(const Rule& rule) const {
    // The rules write the cache folder as macOS keeps it, "~/Library/Caches".
    const QString cacheRoot = QStringLiteral("Library/Caches");
    const QString path = QString::fromUtf8(rule.path);
    // The slash in the prefix keeps a sibling such as "Library/CachesOld" from being taken for the
    // cache folder.
    if (path != cacheRoot && !path.startsWith(cacheRoot + QLatin1Char('/')))
        return joinPath(m_home, path);
    // No cache folder known: nothing to look at, never a path from the root.
    if (m_cacheFolder.isEmpty())
        return {};
    // The cut leaves the slash in place: with "/x/cache" as cache folder,
    // "Library/Caches/CocoaPods" becomes "/x/cache/CocoaPods", and "Library/Caches" becomes
    // "/x/cache" itself.
    return m_cacheFolder + path.mid(cacheRoot.size());
}

qint64 ScanEngine::measure(const QString& path) const {
    return m_sizeOf ? m_sizeOf(path) : duSize(path);
}

void ScanEngine::scanCacheFolders(const Progress& progress, QList<ScanItem>& items) const {
    for (const Rule& rule : cacheRules()) {
        const QString full = cacheRulePath(rule);
        if (full.isEmpty() || !existsAt(full))
            continue;
        const QString label = QString::fromUtf8(rule.label);
        // Told before measuring, since that is the step that can take long.
        if (progress)
            progress(QStringLiteral("扫描缓存：") + label);
        const qint64 size = measure(full);
        if (size > kCacheLimit)
            items.append(makeItem(full, label, size, ScanCategory::safeCache,
                                  QStringLiteral("缓存目录，删除后应用会自动重建")));
    }
}

void ScanEngine::scanRootEntries(const Progress& progress, QList<ScanItem>& items) const {
    // Read once, so that all entries are aged against the same moment however long the measuring
    // takes.
    const QDateTime now = Clock::now();
    for (const QString& root : m_scanRoots) {
        const QString rootPath = joinPath(m_home, root);
        if (!existsAt(rootPath))
            continue;
        for (const QString& entry : listEntries(rootPath)) {
            // Hidden entries are dropped before the protected rules are asked, so a ".git"
            // directly in a scan root is not even listed as kept.
            if (entry.startsWith(QLatin1Char('.')))
                continue;
            const QString full = joinPath(rootPath, entry);
            const QString relative = root + QLatin1Char('/') + entry;

            // A protected entry ends here whatever its size: it is listed as kept or not at all,
            // and never reaches the archive and large-file rules below.
            if (const auto label = protectedHit(relative)) {
                const qint64 size = measure(full);
                if (size > kProtectedLimit)
                    items.append(makeItem(full, relative, size, ScanCategory::keep,
                                          QStringLiteral("受保护：") + *label));
                continue;
            }

            if (progress)
                progress(QStringLiteral("分析：") + relative);
            const qint64 size = measure(full);
            if (size <= kCandidateLimit)
                continue;

            // This is the entry's own date; a folder's date moves when something directly in it is
            // added, removed or renamed.
            const std::optional<QDateTime> modified = mtime(full);
            // Without a date there is no age, and the entry can then qualify by size alone.
            const std::optional<qint64> days =
                modified ? std::optional(Clock::wholeDaysBetween(*modified, now)) : std::nullopt;
            std::optional<ScanCategory> category;
            QString reason;
            // The order matters, as an entry 400 days old passes both age tests: it gets the
            // one-year reason if it reaches that size, and otherwise is still tried against the
            // half-year and large-file rules. An entry 200 days old starts at the second test.
            if (days && *days >= 365 && size >= kColdYearSize) {
                category = ScanCategory::coldArchive;
                reason = QStringLiteral("超过 1 年没改动，") + ByteFormat::fileStyle(size) +
                         QStringLiteral("，适合归档到第二台机器");
            } else if (days && *days >= 180 && size >= kColdHalfYearSize) {
                category = ScanCategory::coldArchive;
                reason = QStringLiteral("半年以上没改动且体积较大，建议归档");
            } else if (size >= kLargeSize) {
                category = ScanCategory::largeFile;
                reason = QStringLiteral("体积超过 3GB，是否保留请自行判断");
            }
            if (!category)
                continue;
            // Filled in by hand because makeItem() would read the date again; the item thus shows
            // the very date it was judged by.
            ScanItem item;
            item.path = full;
            item.name = relative;
            item.size = size;
            item.lastModified = modified;
            item.category = *category;
            item.reason = reason;
            items.append(item);
        }
    }
}

void ScanEngine::scanInstallers(QList<ScanItem>& items) const {
    const QString downloads = joinPath(m_home, QStringLiteral("Downloads"));
    qint64 total = 0;
    QStringList paths;
    for (const QString& entry : listEntries(downloads)) {
        // Lower case is used for the comparison only, so "Setup.DMG" counts too and keeps its real
        // name in the path.
        const QString lower = entry.toLower();
        if (!lower.endsWith(QLatin1String(".dmg")) && !lower.endsWith(QLatin1String(".pkg")))
            continue;
        const QString full = joinPath(downloads, entry);
        const qint64 size = fileSize(full);
        // fileSize() gives 0 for a file that cannot be looked at, so such a file is skipped along
        // with empty ones and does not raise the count shown.
        if (size < 1)
            continue;
        total += size;
        paths.append(full);
    }
    // The limit applies to the sum, so many small installers can qualify together where none would
    // alone.
    if (total <= kInstallerLimit)
        return;
    const QString count = QString::number(paths.size());
    ScanItem item =
        makeItem(downloads,
                 QStringLiteral("Downloads 里的安装包（") + count + QStringLiteral(" 个 dmg/pkg）"),
                 total, ScanCategory::safeCache,
                 QStringLiteral("只移动这 ") + count +
                     QStringLiteral(" 个安装包，Downloads 里的其它文件不动"));
    // CleanEngine::clean() falls back to the path when the payload is empty, so without this list
    // the whole Downloads folder would be the target.
    item.payload = paths;
    items.append(item);
}

qint64 ScanEngine::duSize(const QString& path) {
    // For a plain file du adds up nothing but its allocated 512-byte blocks and
    // prints them in KiB rounded up: the same figure, without a process.
    if (const auto info = linkStat(path); info && S_ISREG(info->st_mode))
        return (qint64(info->st_blocks) + 1) / 2 * 1024;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    ProcessGroup::leadOwnGroup(process);
    // "--" keeps a path that begins with "-" from being read as an option.
    process.start(ToolPaths::current().du, {QStringLiteral("-sk"), QStringLiteral("--"), path});
    // Each failure in this function yields 0, which callers cannot tell from a path that takes up
    // no space.
    if (!process.waitForStarted(-1))
        return 0;
    // No time limit: a large folder takes as long as du needs. The exit status is
    // not looked at: du still prints a figure when some subfolders were unreadable.
    process.waitForFinished(-1);
    const std::optional<QString> text = Utf8::decodeStrict(process.readAllStandardOutput());
    if (!text)
        return 0;
    // du prints the figure, a tab and the path, so the first piece is the figure; tabs within the
    // path only add later pieces.
    const QStringList pieces = text->split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return 0;
    const std::optional<qint64> kib =
        DecimalText::toInteger(TextUnits::trimmedBlanks(pieces.first()));
    // A figure no disk usage can be (below 0, or too large in bytes) is unreadable.
    if (!kib || *kib < 0 || *kib > std::numeric_limits<qint64>::max() / 1024)
        return 0;
    // An output of "1234" gives 1,263,616 bytes; the check above has made sure that the product
    // fits.
    return *kib * 1024;
}

std::optional<QDateTime> ScanEngine::mtime(const QString& path) {
    const auto info = linkStat(path);
    if (!info)
        return std::nullopt;
    // The seconds are widened to 64 bits before multiplying, and the nanoseconds are cut to whole
    // milliseconds: 10 s and 250,000,000 ns give 10,250.
    const qint64 msecs = qint64(info->st_mtim.tv_sec) * 1000 + info->st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(msecs);
}

// The length of the file, not the blocks it occupies as in duSize(), so the two can differ for the
// same file.
qint64 ScanEngine::fileSize(const QString& path) {
    const auto info = linkStat(path);
    return info ? qint64(info->st_size) : 0;
}

// A rule matches the path itself, anything below it, or a path that ends in it after a slash:
// "Code/flutter" hits the rule "flutter", "Code/my-flutter" does not. The first match in table
// order supplies the label.
std::optional<QString> ScanEngine::protectedHit(const QString& relative) {
    for (const Rule& rule : protectedRules()) {
        const QString rulePath = QString::fromUtf8(rule.path);
        if (relative == rulePath || relative.startsWith(rulePath + QLatin1Char('/')) ||
            relative.endsWith(QLatin1Char('/') + rulePath))
            return QString::fromUtf8(rule.label);
    }
    return std::nullopt;
}
