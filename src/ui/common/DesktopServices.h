#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// What the views ask of the desktop: to open an address or a file with its
// default handler, and to choose where a file is saved. The defaults are the
// desktop's own; tests answer in their place.
struct DesktopServices {
    // Whether the address was handed over.
    std::function<bool(const QUrl&)> openUrl;
    // A modal save dialog proposing `fileName`; the chosen path, or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& fileName, const QString& message)>
        chooseSaveFile;

    static DesktopServices defaults();
};
