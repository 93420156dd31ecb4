#include "platform/Trash.h"

#include <QFile>

namespace Trash {

std::optional<QString> moveItem(const QString& path) {
    QFile file(path);
    if (!file.moveToTrash())
        return std::nullopt;
    return file.fileName();
}

} // namespace Trash
