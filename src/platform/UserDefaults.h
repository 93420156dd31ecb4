#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The application's user defaults (QSettings, organisation and application
// "Orvane"). Each read asks the store afresh, so any thread may call these.
// Something other than a regular file at the store's name is never opened: it
// reads as an empty store and is not written over.
namespace UserDefaults {

// The Boolean stored under `key`; nothing when absent or of another kind. A
// text-based store gives a Boolean back as the text "true" or "false", so those
// two texts count; any other text (such as "yes" or "1") does not.
std::optional<bool> boolean(const QString& key);

// The text stored under `key`; nothing when absent or not text.
std::optional<QString> text(const QString& key);

// The number stored under `key`; nothing when absent, not a number or not finite.
std::optional<double> number(const QString& key);

// A store file that could not be read is kept beside itself before the first
// of these writes over it (StoredFile); when it cannot be kept, nothing is written.
// False when the store was not written; it is then as it was.
bool setValue(const QString& key, const QVariant& value);
bool remove(const QString& key);

} // namespace UserDefaults
