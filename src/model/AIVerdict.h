#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

enum class AIDecision { delete_ /* "delete" is a keyword */, migrate, keep };

namespace AIDecisions {

// Raw values "delete", "migrate", "keep"; matching is exact.
QString toString(AIDecision decision);
std::optional<AIDecision> fromString(const QString& text);

// How a decision is shown: "可以删", "可以迁", "必须留".
QString label(AIDecision decision);

} // namespace AIDecisions

inline size_t qHash(AIDecision decision, size_t seed = 0) noexcept {
    return qHash(int(decision), seed);
}

// The AI's judgement of one folder.
struct AIVerdict {
    AIDecision decision = AIDecision::keep;
    QString title;
    QString reason;
    double confidence = 0.0; // as the model gives it, not clamped

    bool operator==(const AIVerdict&) const = default;

    // "置信度 85%" for 0.85.
    QString confidenceText() const;
    // Below this a verdict is marked for review.
    static constexpr double kReviewBelow = 0.6;

    // Strict: all four keys with their types, or nothing.
    static std::optional<AIVerdict> fromJson(const QJsonObject& object);
    static std::optional<AIVerdict> fromJson(const QByteArray& json);
    QByteArray toJson() const;
};

// Memberwise, like ==.
size_t qHash(const AIVerdict& verdict, size_t seed = 0);
