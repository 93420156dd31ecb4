#pragma once

#include <QString>

#include <optional>

// One secret kept by the platform's credential store. The settings go through
// this interface so tests can put a store that fails in its place.
// Error texts never contain the secret.
class SecretStore {
public:
    struct ReadResult {
        std::optional<QString> secret; // absent: no such item, or the read failed
        QString error;                 // empty unless the store could not be read
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read() = 0;
    // Replaces the item; the error text, empty on success.
    virtual QString write(const QString& secret) = 0;
    // Removes the item; a missing item is a success. The error text, empty on success.
    virtual QString remove() = 0;
};
