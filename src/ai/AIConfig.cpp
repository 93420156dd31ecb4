/*
 * Moves the AI settings between a JSON file, the credential store and memory. Decoding is all or
 * nothing, and its field readers leave a missing value at its default. Loading reads the file
 * first and then the store, whose key wins over one found in the file; a key found only in the
 * file goes through the save path, which moves it to the store. Saving works in the opposite
 * order, key first and file second, because the outcome of the key step decides whether the
 * rewritten file must still carry an old key.
 */
#include "ai/AIConfig.h"

#include "ai/KeychainSecretStore.h"
#include "ai/SecretStore.h"
#include "platform/AppPaths.h"
#include "platform/OrderedJson.h"
#include "platform/RegularFile.h"
#include "platform/StoredFile.h"
#include "platform/TextUnits.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Absent or null keys keep the default; a value of another type fails.
bool readBool(const QJsonObject& object, const QString& key, bool& field) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    field = value.toBool();
    return true;
}

// Follows the same rules as readBool; an empty string is a real value and replaces the default.
bool readText(const QJsonObject& object, const QString& key, QString& field) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

// Shared by encode() and writeFile(), so both give the same fields in the same order. The key is
// left out here, and writeFile() alone may append it.
OrderedJson::Fields fileFields(const AIConfig& config) {
    return {
        {QStringLiteral("enabled"), config.enabled},
        {QStringLiteral("backend"), AIBackends::toString(config.backend)},
        {QStringLiteral("cliPath"), config.cliPath},
        {QStringLiteral("apiKeyEnvName"), config.apiKeyEnvName},
        {QStringLiteral("engineName"), config.engineName},
        {QStringLiteral("baseURL"), config.baseURL},
        {QStringLiteral("model"), config.model},
    };
}

// A file that can't be read and one that decode() rejects both come back as absent, which load()
// turns into the defaults.
std::optional<AIConfig> readFile() {
    const std::optional<QByteArray> bytes = RegularFile::read(AIConfig::fileURL());
    if (!bytes)
        return std::nullopt;
    return AIConfig::decode(*bytes);
}

// A key an older version left in the settings file.
QString keyLeftInFile() {
    const std::optional<AIConfig> stored = readFile();
    return stored ? stored->apiKey : QString();
}

// `keptKey` is written only to carry over a key the file already held, when the
// credential store could not take it: rewriting the file must never lose a key.
// The new file is its owner's alone from the start (ReplaceFile).
ReplaceFile::Result writeFile(const AIConfig& config, const QString& keptKey = {}) {
    OrderedJson::Fields fields = fileFields(config);
    if (!keptKey.isEmpty())
        fields.append({QStringLiteral("apiKey"), keptKey});
    const QByteArray bytes = OrderedJson::object(fields);

    const QString path = AIConfig::fileURL();
    // Stored bytes count as read only if decode() accepts them, the same test that readFile()
    // applies.
    const bool unread = StoredFile::couldNotRead(
        path, [](const QByteArray& stored) { return AIConfig::decode(stored).has_value(); });
    return StoredFile::replace(path, unread, [&] {
        return ReplaceFile::write(path, bytes, ReplaceFile::Links::followed);
    });
}

} // namespace

bool AIConfig::operator==(const AIConfig& other) const {
    return enabled == other.enabled && backend == other.backend && cliPath == other.cliPath &&
           apiKey == other.apiKey && apiKeyEnvName == other.apiKeyEnvName &&
           engineName == other.engineName && baseURL == other.baseURL && model == other.model;
}

QString AIConfig::fileURL() {
    return AppPaths::appFile(QStringLiteral("ai-config.json"));
}

std::optional<AIConfig> AIConfig::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    AIConfig config;
    const QJsonValue backend = object.value(QStringLiteral("backend"));
    // A missing backend goes through normalize() too, so the fallback is chosen there and not by
    // the member's initializer. A number or a boolean fails the whole decoding.
    if (backend.isUndefined() || backend.isNull())
        config.backend = AIBackends::normalize(std::nullopt);
    else if (backend.isString())
        config.backend = AIBackends::normalize(backend.toString());
    else
        return std::nullopt;

    // The chain stops at the first value of a wrong type, and the half-filled config is then
    // dropped: {"model": null} keeps the default model, while {"enabled": "yes"} yields nothing at
    // all.
    const bool ok = readBool(object, QStringLiteral("enabled"), config.enabled) &&
                    readText(object, QStringLiteral("cliPath"), config.cliPath) &&
                    readText(object, QStringLiteral("apiKey"), config.apiKey) &&
                    readText(object, QStringLiteral("apiKeyEnvName"), config.apiKeyEnvName) &&
                    readText(object, QStringLiteral("engineName"), config.engineName) &&
                    readText(object, QStringLiteral("baseURL"), config.baseURL) &&
                    readText(object, QStringLiteral("model"), config.model);
    if (!ok)
        return std::nullopt;
    return config;
}

QByteArray AIConfig::encode() const {
    return OrderedJson::object(fileFields(*this));
}

AIConfig AIConfig::load() {
    return load(KeychainSecretStore::shared());
}

AIConfig AIConfig::load(SecretStore& store) {
    AIConfig config = readFile().value_or(defaults());
    // Copied now because the store's key may overwrite config.apiKey below, and the cleanup still
    // has to know whether the file held one.
    const QString fileKey = config.apiKey;

    const SecretStore::ReadResult stored = store.read();
    // An empty stored secret counts as no key, so a key in the file can still be moved.
    if (stored.secret && !stored.secret->isEmpty()) {
        config.apiKey = *stored.secret;
        // The store already holds the key: drop the copy an older file kept in clear.
        if (!fileKey.isEmpty())
            writeFile(config);
        return config;
    }
    if (!stored.error.isEmpty()) {
        // Unknown is not "no key": nothing is moved and the item is kept.
        config.keyError = stored.error;
        return config;
    }
    // Reached only when the store answered without an error and had no key. The returned config
    // keeps the file's key even if this save fails.
    if (!fileKey.isEmpty())
        config.save(store);
    return config;
}

ReplaceFile::Result AIConfig::save() const {
    return save(KeychainSecretStore::shared());
}

ReplaceFile::Result AIConfig::save(SecretStore& store) const {
    // The key first: the file loses an older file's key only once the store holds it.
    bool keyStored = false;
    // Both store calls return an error text, empty on success. An empty key with keyError set
    // touches nothing and leaves keyStored false.
    if (!apiKey.isEmpty())
        keyStored = store.write(apiKey).isEmpty();
    else if (keyError.isEmpty())
        keyStored = store.remove().isEmpty();
    // The old file is read while the argument is built, before writeFile() replaces it. What is
    // carried over is the file's own earlier key, never the apiKey the store has just refused.
    return writeFile(*this, keyStored ? QString() : keyLeftInFile());
}

QString AIConfig::maskedKey() const {
    const QString bullet = QStringLiteral("\u2022");
    const qsizetype count = TextUnits::characterCount(apiKey);
    if (count == 0) {
        return backend == AIBackend::acp ? QStringLiteral("未设置（复用本机 WorkBuddy 登录）")
                                         : QStringLiteral("未设置");
    }
    // Short keys show no character: 3 characters give 6 bullets, 8 give 8.
    if (count <= 8)
        return bullet.repeated(std::max<qsizetype>(count, 6));
    // From 9 characters on the two ends can't overlap, and the result is 16 characters long
    // whatever the key's length.
    return TextUnits::leftCharacters(apiKey, 4) + bullet.repeated(8) +
           TextUnits::rightCharacters(apiKey, 4);
}
