#pragma once

#include "ai/SecretStore.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <mutex>

namespace QKeychain {
class Job;
}

// A generic-password item in the user's keychain (the Secret Service on Linux),
// through QtKeychain. Every job runs on one private thread: QtKeychain queues its
// jobs in a single process-wide executor that is not safe across threads and
// needs a running event loop in the thread where it was first used.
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
    std::once_flag m_startOnce;
    QThread m_thread;
    QObject* m_context = nullptr; // lives in m_thread
};
