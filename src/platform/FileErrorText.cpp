/*
 * Explains a failed write by inspecting the folder and the file as they are now, and uses the
 * reported error mainly when the place shows no cause. The checks go from the folder to the file,
 * then to disk and permissions, and the first match gives the text.
 */
#include "platform/FileErrorText.h"

#include "platform/PathText.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace FileErrorText {

namespace {

QString quoted(const QString& path) {
    return QStringLiteral("“") + PathText::lastComponent(path) + QStringLiteral("”");
}

} // namespace

QString describe(const QString& path, QFileDevice::FileError reported) {
    using E = QFileDevice::FileError;
    const E error = reported == E::NoError ? E::WriteError : reported;
    const QFileInfo file(path);
    const QString folderPath = file.absolutePath();
    const QFileInfo folder(folderPath);
    if (!folder.exists())
        return QStringLiteral("文件夹") + quoted(folderPath) + QStringLiteral("不存在。");
    if (!folder.isDir())
        return quoted(folderPath) + QStringLiteral("不是文件夹。");
    if (file.isDir())
        return quoted(path) + QStringLiteral("是一个文件夹。");
    if (file.exists() && !file.isFile())
        return quoted(path) + QStringLiteral("不是普通文件。");
    // Asked before the permission test because a read-only disk can also make the folder
    // unwritable, and would then be described as a lack of permission.
    if (QStorageInfo(folderPath).isReadOnly())
        return quoted(folderPath) + QStringLiteral("所在的磁盘是只读的。");
    if (!folder.isWritable() || error == E::PermissionsError)
        return QStringLiteral("没有权限把文件存到文件夹") + quoted(folderPath) +
               QStringLiteral("里。");
    switch (error) {
    // A full disk is told as a resource error.
    case E::ResourceError:
    case E::WriteError:
    case E::ResizeError:
        return QStringLiteral("写入文件时出错，磁盘可能已满。");
    case E::RenameError:
    case E::CopyError:
        return QStringLiteral("无法替换原来的文件。");
    default:
        break;
    }
    return QStringLiteral("无法存储文件。");
}

} // namespace FileErrorText
