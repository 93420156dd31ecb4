#pragma once

#include <QString>
#include <QtGlobal>

// Byte counts as the user sees them: decimal units in the platform's file style.
namespace ByteFormat {

QString fileStyle(qint64 bytes);

} // namespace ByteFormat
