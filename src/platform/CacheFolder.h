#pragma once

#include <QString>

// The user's cache folder: "~/Library/Caches" on macOS, "$XDG_CACHE_HOME" or
// "~/.cache" elsewhere.
namespace CacheFolder {

// Without a trailing "/"; empty when unknown. A relative "$XDG_CACHE_HOME" is
// no cache folder (the XDG rules say to ignore it, Qt 6.4 hands it back as it
// is, and it would name a folder below wherever the process was started).
QString path();

} // namespace CacheFolder
