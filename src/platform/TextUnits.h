#pragma once

#include <QString>

// Counting and cutting text by user-perceived characters (grapheme clusters),
// so an emoji or a combined accent counts as one.
namespace TextUnits {

qsizetype characterCount(const QString& text);

// The first `count` user-perceived characters of `text` (all of it when shorter).
QString leftCharacters(const QString& text, qsizetype count);

// The last `count` user-perceived characters of `text` (all of it when shorter).
QString rightCharacters(const QString& text, qsizetype count);

} // namespace TextUnits
