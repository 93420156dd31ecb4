#pragma once

#include <QString>

// What of a path or a text about a folder may leave the machine.
namespace PrivacyRedactor {

// A short form of `path` for the prompt: relative to the home folder as "~",
// and at most four components, the middle ones shown as "…".
QString path(const QString& path);

// `text` with the home folder, and any other user's home ("/Users/<name>", and
// "/home/<name>" where homes live there), written as "~".
QString text(const QString& text);

} // namespace PrivacyRedactor
