#pragma once

#include <QString>

// Where the application keeps its own files.
namespace AppPaths {

// The "Orvane" folder under the generic data location, created when missing.
QString appFolder();

// A file inside the application folder (the folder is created, the file is not).
QString appFile(const QString& name);

} // namespace AppPaths
