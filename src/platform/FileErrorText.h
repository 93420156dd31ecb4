#pragma once

#include <QFileDevice>
#include <QString>

// A Chinese description of why a file could not be written, for texts shown to
// the user: Qt's own error strings are English. The place is looked at as it
// is now, so the text names the cause rather than the step that failed.
namespace FileErrorText {

// Why writing `device` failed. A short write or a failed commit can leave no
// error behind; that counts as a write error.
QString describe(const QFileDevice& device);

} // namespace FileErrorText
