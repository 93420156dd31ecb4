#pragma once

#include <QFileDevice>
#include <QString>

// A Chinese description of why a file could not be written, for texts shown to
// the user: Qt's own error strings are English. The place is looked at as it
// is now, so the text names the cause rather than the step that failed.
namespace FileErrorText {

// Why writing the file at `path` failed, `error` telling the step when the
// place shows no cause; no error at all counts as a write error.
QString describe(const QString& path, QFileDevice::FileError error);

} // namespace FileErrorText
