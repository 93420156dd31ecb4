/*
 * Renders an agent state as one line of text: the case name, then in parentheses the values that
 * case carries, with strings in double quotes and the port bare.
 */
#include "ai/LocalAgent.h"

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString LocalAgent::Availability::toString() const {
    switch (kind) {
    case Kind::installed:
        return QStringLiteral("installed(version: ") + quoted(version) + QLatin1Char(')');
    case Kind::running:
        return QStringLiteral("running(version: ") + quoted(version) + QStringLiteral(", port: ") +
               QString::number(port) + QLatin1Char(')');
    case Kind::failed:
        return QStringLiteral("failed(") + quoted(text) + QLatin1Char(')');
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::notInstalled:
        return QStringLiteral("notInstalled");
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here.
    return {};
}
