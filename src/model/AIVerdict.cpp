/*
 * Converts a verdict to and from JSON and into the texts shown for it. Bytes are parsed into an
 * object first and then go through the object overload, which checks the types before it reads a
 * value. The decision words stand only in toString(), and fromString() searches through it, so
 * reading and writing use the same spelling.
 */
#include "model/AIVerdict.h"

#include "platform/OrderedJson.h"

#include <QJsonDocument>

namespace AIDecisions {

QString toString(AIDecision decision) {
    switch (decision) {
    case AIDecision::delete_:
        return QStringLiteral("delete");
    case AIDecision::migrate:
        return QStringLiteral("migrate");
    case AIDecision::keep:
        return QStringLiteral("keep");
    }
    return {};
}

std::optional<AIDecision> fromString(const QString& text) {
    // A new decision must join this list too, or its word would be written but not read back.
    for (AIDecision decision : {AIDecision::delete_, AIDecision::migrate, AIDecision::keep}) {
        if (toString(decision) == text)
            return decision;
    }
    return std::nullopt;
}

QString label(AIDecision decision) {
    switch (decision) {
    case AIDecision::delete_:
        return QStringLiteral("可以删");
    case AIDecision::migrate:
        return QStringLiteral("可以迁");
    case AIDecision::keep:
        return QStringLiteral("必须留");
    }
    return {};
}

} // namespace AIDecisions

QString AIVerdict::confidenceText() const {
    // Rounds to a whole percent, so 0.596 shows as 60% although it lies below kReviewBelow.
    return QString::asprintf("置信度 %.0f%%", confidence * 100.0);
}

std::optional<AIVerdict> AIVerdict::fromJson(const QJsonObject& object) {
    const QJsonValue decision = object.value(QStringLiteral("decision"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue reason = object.value(QStringLiteral("reason"));
    const QJsonValue confidence = object.value(QStringLiteral("confidence"));
    // No default is filled in: a confidence sent as the text "0.85" fails the whole verdict.
    if (!decision.isString() || !title.isString() || !reason.isString() || !confidence.isDouble())
        return std::nullopt;
    const auto parsed = AIDecisions::fromString(decision.toString());
    if (!parsed)
        return std::nullopt;
    return AIVerdict{*parsed, title.toString(), reason.toString(), confidence.toDouble()};
}

std::optional<AIVerdict> AIVerdict::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON with an array at the top level is refused here as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

size_t qHash(const AIVerdict& verdict, size_t seed) {
    return qHashMulti(seed, verdict.decision, verdict.title, verdict.reason, verdict.confidence);
}

QByteArray AIVerdict::toJson() const {
    return OrderedJson::object({
        {QStringLiteral("decision"), AIDecisions::toString(decision)},
        {QStringLiteral("title"), title},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("confidence"), confidence},
    });
}
