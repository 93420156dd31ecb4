#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace DecimalText {

// A whole decimal number: an optional "+" or "-" and ASCII digits, nothing else
// (no spaces, no grouping). Nothing when the text is not one or does not fit.
std::optional<qint64> toInteger(QStringView text);

} // namespace DecimalText
