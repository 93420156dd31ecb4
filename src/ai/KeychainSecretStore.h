#pragma once

#include "ai/SecretStore.h"

#include <functional>

namespace QKeychain {
class Job;
}

// A generic-password item in the user's keychain (the Secret Service on Linux),
// through QtKeychain. Calls block the calling thread, with a deadline.
class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(const QString& service, const QString& account);
    ~KeychainSecretStore() override;
    Q_DISABLE_COPY_MOVE(KeychainSecretStore)

    ReadResult read() override;
    QString write(const QString& secret) override;
    QString remove() override;

    // The application's item holding the AI API key.
    static KeychainSecretStore& shared();

private:
    struct Outcome {
        bool finished = false;
        int error = 0; // QKeychain::Error
        QString errorString;
        QString text;
    };

    Outcome run(const std::function<QKeychain::Job*()>& makeJob);

    QString m_service;
    QString m_account;
};
