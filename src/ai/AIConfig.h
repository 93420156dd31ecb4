#pragma once

#include "ai/AIBackend.h"
#include "platform/ReplaceFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

class SecretStore;

// The AI settings. Stored in "ai-config.json" in the application folder, except
// the API key, which lives in the credential store.
struct AIConfig {
    bool enabled = true;
    AIBackend backend = AIBackend::http;
    QString cliPath;
    QString apiKey; // as the user entered it; consumers trim it before use
    QString apiKeyEnvName = QStringLiteral("CODEBUDDY_API_KEY");
    QString engineName = QStringLiteral("WorkBuddy");
    QString baseURL;
    QString model;

    // Why the credential store could not be read when these settings were
    // loaded; empty when the key was read or there is none. While it is set,
    // saving an empty key leaves the stored item alone. Not saved, not compared.
    QString keyError;

    // Equal when the eight settings are equal.
    bool operator==(const AIConfig& other) const;

    static AIConfig defaults() { return {}; }

    // Where the settings file lives; the folder is created when missing.
    static QString fileURL();

    // The saved settings with the key from the application's keychain item, or the
    // defaults. A key still found in the file is moved into the credential store.
    static AIConfig load();
    static AIConfig load(SecretStore& store);

    // Writes the settings file (atomically, permission 0600, never the key) and
    // stores the key: a non-empty key replaces the item, an empty one removes it.
    // Failures leave what was stored before; the result tells how the file went.
    ReplaceFile::Result save() const;
    ReplaceFile::Result save(SecretStore& store) const;

    // The key as the settings screen shows it.
    QString maskedKey() const;

    // The file's JSON: every key optional, a value of the wrong type fails the
    // whole decoding. "apiKey" is read (older files held it) but never written.
    static std::optional<AIConfig> decode(const QByteArray& json);
    QByteArray encode() const;
};
