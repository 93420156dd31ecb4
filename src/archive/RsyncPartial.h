#pragma once

#include <QString>

// Where rsync keeps a partly sent file, so that a later run completes it.
namespace RsyncPartial {

// The option for a transfer of the folder at `source`.
QString option(const QString& source);

} // namespace RsyncPartial
