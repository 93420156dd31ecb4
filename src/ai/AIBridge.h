#pragma once

#include "ai/AIConfig.h"
#include "ai/Evidence.h"
#include "ai/LocalAgent.h"
#include "model/AIVerdict.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <optional>

// The one door to an AI model. Holds the live AI settings and sends prompts to
// the backend they choose: an OpenAI-compatible chat-completions endpoint, or
// the local agent. Every operation but isAvailable() blocks its caller; all are
// safe to call from any thread, and each works on the settings it copied when
// it started.
class AIBridge final {
public:
    // The outcome of one chat-completions call: the model's reply, or a
    // Chinese sentence for the user.
    struct HTTPResult {
        enum class Kind { success, failure };

        Kind kind = Kind::failure;
        QString text;

        bool operator==(const HTTPResult&) const = default;

        static HTTPResult success(const QString& reply) { return {Kind::success, reply}; }
        static HTTPResult failure(const QString& message) { return {Kind::failure, message}; }
    };

    // A readiness or connection test as shown to the user.
    struct TestResult {
        bool ok = false;
        QString message;

        bool operator==(const TestResult&) const = default;
    };

    // A verdict, or why there is none: the failure of the backend that was
    // asked, in the words its connection test shows; absent when it gave none.
    struct Analysis {
        std::optional<AIVerdict> verdict;
        std::optional<QString> failure;
    };

    // One chat message: "role" and "content".
    using Message = QMap<QString, QString>;

    // Without an agent, the local agent backend counts as not installed.
    explicit AIBridge(const AIConfig& config);
    AIBridge(const AIConfig& config, LocalAgent& agent);
    Q_DISABLE_COPY_MOVE(AIBridge)

    // Created on first use with the saved settings; its local agent is the
    // process-wide agent-server manager.
    static AIBridge& shared();

    // The live settings. Replacing them never disturbs an operation under way.
    AIConfig config() const;
    void setConfig(const AIConfig& config);

    // Whether AI actions are offered; no network or process work.
    bool isAvailable() const;
    // Readiness without a real question.
    TestResult ping() const;
    // Readiness plus one real question.
    TestResult testConnection() const;
    // The reply to one prompt, or absent.
    std::optional<QString> ask(const QString& prompt, double timeoutSeconds) const;
    // The verdict on one folder; absent only when the model did not answer.
    std::optional<AIVerdict> analyze(const Evidence& evidence) const;
    // The same, with the reason when there is no verdict.
    Analysis analyzeWithReason(const Evidence& evidence) const;

    // One chat-completions call; waits at most timeoutSeconds + 3.
    HTTPResult httpChat(const QList<Message>& messages, int maxTokens, double timeoutSeconds) const;

    // The prompt that asks for a verdict on the folder the evidence describes.
    static QString analysisPrompt(const Evidence& evidence);
    // Always a verdict: a reply that holds none gives a low-confidence "migrate".
    static AIVerdict parseVerdict(const QString& reply);

private:
    // A reply, or why there is none.
    struct Answer {
        std::optional<QString> reply;
        std::optional<QString> failure;
    };

    TestResult ping(const AIConfig& config) const;
    Answer answer(const AIConfig& config, const QString& prompt, double timeoutSeconds) const;
    static HTTPResult httpChat(const AIConfig& config, const QList<Message>& messages,
                               int maxTokens, double timeoutSeconds);

    mutable QMutex m_mutex; // guards m_config
    AIConfig m_config;
    LocalAgent& m_agent;
};
