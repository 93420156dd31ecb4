/*
 * Moves the targets of scan items to the Trash and reports how each item fared, in the order
 * given. clean() judges all targets of an item before the first one moves, then hands them to
 * trashOrEmpty(), which tries a path whole and falls back to a folder's entries. Both attempts go
 * through trash(), so a function given to the constructor replaces the platform's move throughout.
 * A refused or failed item does not stop the ones after it.
 */
#include "scan/CleanEngine.h"

#include "platform/NativeNames.h"
#include "platform/PathGuard.h"
#include "platform/PathText.h"
#include "platform/Trash.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool existsAt(const QString& path) {
    // A dangling link is still something that can go to the Trash.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Why no target of an item may be touched, checked for all of them before any
// moves: a top folder, or the Trash itself and what it holds.
std::optional<QString> refusalOf(const QStringList& targets) {
    const auto any = [&](bool (*refused)(const QString&)) {
        return std::any_of(targets.begin(), targets.end(), refused);
    };
    // One refused target refuses the whole item, so its other targets stay where they are too.
    if (any(PathGuard::isRootOrHomeOrAbove))
        return QStringLiteral("拒绝操作顶层目录");
    if (any(Trash::isTrashOrInside))
        return QStringLiteral("拒绝操作废纸篓");
    return std::nullopt;
}

} // namespace

CleanEngine::CleanEngine(TrashFunction trash) : m_trash(std::move(trash)) {}

std::optional<QString> CleanEngine::moveToTrash(const QString& path) {
    if (Trash::moveItem(path))
        return std::nullopt;
    // Moving an entry away changes the folder that holds it, so that folder's permission is looked
    // at, not the entry's own.
    const QFileInfo parent(QFileInfo(path).absolutePath());
    if (!parent.isWritable())
        return QStringLiteral("没有权限移动它");
    return QStringLiteral("无法移到废纸篓");
}

std::optional<QString> CleanEngine::trash(const QString& path) const {
    return m_trash ? m_trash(path) : moveToTrash(path);
}

QList<CleanEngine::Outcome> CleanEngine::clean(const QList<ScanItem>& items,
                                               const Progress& progress) const {
    QList<Outcome> outcomes;
    outcomes.reserve(items.size());
    for (const ScanItem& item : items) {
        if (progress)
            progress(item);
        // A payload replaces the path: the installers item has Downloads as its path but moves
        // only the files it lists.
        const QStringList targets = item.payload.isEmpty() ? QStringList{item.path} : item.payload;

        Outcome outcome{item, false, std::nullopt, std::nullopt};
        if (const std::optional<QString> refusal = refusalOf(targets)) {
            outcome.error = refusal;
            outcomes.append(outcome);
            continue;
        }

        int moved = 0;
        QList<Failure> failures;
        for (const QString& target : targets) {
            const TrashResult result = trashOrEmpty(target);
            moved += result.okCount;
            failures += result.failures;
        }
        // Counts are of moved entries, not targets: a folder emptied of 3 entries with 2 left
        // behind gives a success whose warning says 3 and 2 and names the first failure.
        if (failures.isEmpty()) {
            outcome.success = true;
        } else if (moved == 0) {
            outcome.error = PathText::lastComponent(failures.first().path) + QStringLiteral("：") +
                            failures.first().description;
        } else {
            outcome.success = true;
            outcome.warning = QStringLiteral("已清理 ") + QString::number(moved) +
                              QStringLiteral(" 项，") + QString::number(failures.size()) +
                              QStringLiteral(" 项被系统保护跳过（") +
                              PathText::lastComponent(failures.first().path) + QStringLiteral("）");
        }
        outcomes.append(outcome);
    }
    return outcomes;
}

CleanEngine::TrashResult CleanEngine::trashOrEmpty(const QString& path) const {
    if (!existsAt(path))
        return {0, {{path, QStringLiteral("路径不存在")}}};
    const std::optional<QString> firstError = trash(path);
    if (!firstError)
        return {1, {}};
    const QFileInfo info(path);
    // isDir() follows links, so without the second test a link to a folder would have the contents
    // of that other folder moved.
    if (!info.isDir() || info.isSymLink())
        return {0, {{path, *firstError}}};

    // The folder itself is protected: move what it holds, one entry at a time.
    TrashResult result;
    for (const NativeNames::Entry& entry : NativeNames::list(path)) {
        const QString full = path + QLatin1Char('/') + entry.name;
        // Its text names another entry or none: it stays, and is told as staying.
        if (!entry.exact)
            result.failures.append({full, QStringLiteral("名称不是有效的 UTF-8，无法准确处理")});
        else if (const auto error = trash(full))
            result.failures.append({full, *error});
        else
            ++result.okCount;
    }
    // This also covers a folder that lists as empty: returning no failures would make clean()
    // report a success although the folder never moved.
    if (result.okCount == 0)
        return {0, {{path, *firstError}}};
    return result;
}
