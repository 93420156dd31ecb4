/*
 * Keeps one secret in the system keychain and turns QtKeychain's asynchronous jobs into blocking
 * calls. read, write and remove each pass run a small factory; run has the job built and started
 * on a single dedicated thread, then waits for its result or the deadline. The outcome travels
 * back through a state shared under a mutex, and the callers turn it into a secret, an empty error
 * text or a failure message.
 */
#include "ai/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Long enough for the user to answer a keychain access prompt.
constexpr std::chrono::seconds kDeadline{30};

// Every job of the process runs on this one thread, which lives until exit:
// QtKeychain queues jobs in a process-wide executor that is not safe across
// threads and that stalls for good once the thread it was first used on is gone.
class JobThread {
public:
    static JobThread& instance() {
        static JobThread thread;
        return thread;
    }
    QObject* context() const { return m_context; }

private:
    // The context object moves to the thread before it starts, so calls queued on it run there. It
    // has no parent, and is deleted through deleteLater when the thread finishes.
    JobThread() : m_context(new QObject) {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }
    // quit ends the event loop and wait blocks until the thread is done, since a QThread must not
    // be destroyed while running.
    ~JobThread() {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject* m_context;
};

} // namespace

KeychainSecretStore::KeychainSecretStore(const QString& service, const QString& account)
    : m_service(service), m_account(account) {}

KeychainSecretStore::~KeychainSecretStore() = default;

KeychainSecretStore& KeychainSecretStore::shared() {
    static KeychainSecretStore store(QStringLiteral("Orvane"), QStringLiteral("ai-api-key"));
    return store;
}

// Must not be called from the job thread: the wait would block the event loop that has to run the
// job. Giving up at the deadline does not cancel the job, so a write reported as failed may still
// take effect later.
KeychainSecretStore::Outcome
KeychainSecretStore::run(const std::function<QKeychain::Job*()>& makeJob) {
    // Shared with the job, which may finish after this call has given up waiting.
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        Outcome outcome;
    };
    auto state = std::make_shared<State>();

    QMetaObject::invokeMethod(
        JobThread::instance().context(),
        [state, makeJob] {
            // makeJob runs here, not in the caller, so the job belongs to the thread whose event
            // loop serves it.
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, job, [state](QKeychain::Job* done) {
                Outcome outcome;
                outcome.finished = true;
                outcome.error = done->error();
                outcome.errorString = done->errorString();
                if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    outcome.text = reader->textData();
                std::lock_guard lock(state->mutex);
                state->outcome = outcome;
                state->condition.notify_all();
            });
            job->start();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->mutex);
    // The predicate covers a job that finished before the wait began, as well as spurious
    // wake-ups. On a timeout the outcome comes back with finished still false.
    state->condition.wait_for(lock, kDeadline, [&] { return state->outcome.finished; });
    return state->outcome;
}

namespace {

QString failureText(const QString& action, const QString& errorString, bool finished) {
    // The 30 seconds in this text repeat kDeadline, so the two have to change together.
    if (!finished)
        return action + QStringLiteral("失败：钥匙串在 30 秒内没有回应");
    if (errorString.isEmpty())
        return action + QStringLiteral("失败");
    return action + QStringLiteral("失败：") + errorString;
}

} // namespace

SecretStore::ReadResult KeychainSecretStore::read() {
    const Outcome outcome = run([service = m_service, account = m_account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (outcome.finished && outcome.error == QKeychain::NoError)
        return {outcome.text, {}};
    // A missing entry is an answer, not a failure: the empty error lets AIConfig::load tell "no
    // key" from "could not read".
    if (outcome.finished && outcome.error == QKeychain::EntryNotFound)
        return {std::nullopt, {}};
    return {std::nullopt,
            failureText(QStringLiteral("读取钥匙串"), outcome.errorString, outcome.finished)};
}

QString KeychainSecretStore::write(const QString& secret) {
    const Outcome outcome = run([service = m_service, account = m_account, secret] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(secret);
        return job;
    });
    // An empty string means success, which AIConfig::save relies on before it drops a key from the
    // file.
    if (outcome.finished && outcome.error == QKeychain::NoError)
        return {};
    return failureText(QStringLiteral("写入钥匙串"), outcome.errorString, outcome.finished);
}

QString KeychainSecretStore::remove() {
    const Outcome outcome = run([service = m_service, account = m_account] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    // Removing an entry that does not exist counts as success, so saving an empty key repeatedly
    // reports no error.
    if (outcome.finished &&
        (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        return {};
    return failureText(QStringLiteral("删除钥匙串项"), outcome.errorString, outcome.finished);
}
