/*
 * Maps each check status to a fixed lowercase word and back through one table, so both directions
 * agree as long as every status has exactly one row.
 */
#include "archive/CheckStatus.h"

namespace CheckStatuses {

namespace {

struct StatusRow {
    CheckStatus status;
    const char* name;
};

constexpr StatusRow kRows[] = {
    {CheckStatus::pass, "pass"},
    {CheckStatus::warn, "warn"},
    {CheckStatus::fail, "fail"},
    {CheckStatus::skip, "skip"},
};

} // namespace

QString toString(CheckStatus status) {
    for (const StatusRow& row : kRows) {
        if (row.status == status)
            return QString::fromLatin1(row.name);
    }
    // Reached only for a value without a row; the result is a null string.
    return QString();
}

std::optional<CheckStatus> fromString(const QString& text) {
    for (const StatusRow& row : kRows) {
        if (text == QLatin1String(row.name))
            return row.status;
    }
    return std::nullopt;
}

} // namespace CheckStatuses
