#pragma once

#include <QString>

#include <optional>

// What the AI entry point needs of the manager of the local agent server: the
// programs it would run, starting the server, one question, and the reason the
// last question failed. Implementations are safe to call from any thread.
class LocalAgent {
public:
    // The state of the local agent server; equal by case and payload.
    struct Availability {
        enum class Kind { installed, running, failed, unknown, notInstalled };

        Kind kind = Kind::unknown;
        QString version; // installed, running
        int port = 0;    // running
        QString text;    // failed: why, in Chinese

        bool operator==(const Availability&) const = default;

        static Availability installed(const QString& version) {
            return {Kind::installed, version, 0, {}};
        }
        static Availability running(const QString& version, int port) {
            return {Kind::running, version, port, {}};
        }
        static Availability failed(const QString& text) { return {Kind::failed, {}, 0, text}; }
        static Availability unknown() { return {}; }
        static Availability notInstalled() { return {Kind::notInstalled, {}, 0, {}}; }

        // The case name, followed for a case with values by the values in
        // parentheses: running(version: "1.2", port: 40000), failed("…").
        QString toString() const;
    };

    // The fixed leading characters of the agent vendor's API keys, named
    // wherever such a key is asked for.
    static QString keyPrefix() { return QStringLiteral("ck_"); }

    virtual ~LocalAgent() = default;

    // Looked up afresh on every call; absent when missing.
    virtual std::optional<QString> cliPath() const = 0;
    virtual std::optional<QString> nodePath() const = 0;
    // Makes sure a healthy server runs; blocks, minutes at worst.
    virtual Availability startServer() = 0;
    // The reply, or absent; the reason is then kept for lastFailure().
    virtual std::optional<QString> ask(const QString& prompt, double timeoutSeconds) = 0;
    virtual std::optional<QString> lastFailure() const = 0;
};
