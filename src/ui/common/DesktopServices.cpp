#include "ui/common/DesktopServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>

DesktopServices DesktopServices::defaults() {
    DesktopServices services;
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.chooseSaveFile = [](QWidget* parent, const QString& fileName, const QString& message) {
        // The dialog has no message line of its own; its title carries the message.
        return QFileDialog::getSaveFileName(parent, message, QDir::home().filePath(fileName));
    };
    return services;
}
