#pragma once

#include <QString>

namespace SystemInfo {

// The machine's model name ("?" when the platform does not tell).
QString hardwareModel();

// The application's version and build number, compiled in.
QString appVersion();
QString buildNumber();

} // namespace SystemInfo
