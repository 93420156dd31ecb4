#pragma once

#include <QString>

namespace SystemInfo {

// The machine's model name ("?" when the platform does not tell).
QString hardwareModel();

// The application's version and build number, compiled in.
QString appVersion();
QString buildNumber();

// The operating system's name and version, short and without "/" (so it passes
// the usage-event property rules, which drop path-like values).
QString osVersion();

} // namespace SystemInfo
