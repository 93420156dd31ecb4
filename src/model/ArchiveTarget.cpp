/*
 * Turns one archive destination into the texts its users need: a display line, ssh options as a
 * list or as a single command line, and a remote path quoted for a shell. fromJson reads a target
 * and falls back to a default for each bad key, so a target that was read may still lack a host or
 * path. isConfigured is the separate check for that.
 */
#include "model/ArchiveTarget.h"

#include "platform/OrderedJson.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// A target on this port gets no -p, which leaves the choice to ssh and its configuration.
constexpr int kStandardPort = 22;

// Once a connection stands ssh has no time limit of its own: a host that stops
// answering (network gone, machine asleep) would hold a transfer for ever. These
// end the connection after about a minute of silence.
QStringList keepAliveOptions() {
    // Four unanswered probes 15 seconds apart make 4 × 15 = 60 seconds. Each "-o" is an element of
    // its own, so the list works as arguments and also when joined with spaces.
    return {QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=15"), QStringLiteral("-o"),
            QStringLiteral("ServerAliveCountMax=4")};
}

// Inside double quotes the shell still treats these four specially.
QString escapeForDoubleQuotes(const QString& text) {
    // For example, a$b"c becomes a\$b\"c; other characters pass unchanged.
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') ||
            c == QLatin1Char('`'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// A host that ssh would read as an option or as more than one argument.
bool isUnsafeHost(const QString& host) {
    if (host.startsWith(QLatin1Char('-')))
        return true;
    for (QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A missing key or another type gives the fallback, but an empty string in the JSON is kept as it
// is.
QString stringOr(const QJsonObject& object, const char* key, const QString& fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

} // namespace

QString ArchiveTarget::endpointText() const {
    if (kind == BackendKind::mountedVolume)
        return remotePath;
    QString text = sshHost;
    if (sshPort != kStandardPort)
        text += QLatin1Char(':') + QString::number(sshPort);
    return text + QStringLiteral(" : ") + remotePath;
}

QStringList ArchiveTarget::sshArgs() const {
    // BatchMode makes ssh fail instead of waiting at a password prompt. accept-new records the key
    // of an unknown host but still refuses a changed one. The list holds options only, not the
    // host.
    QStringList args{QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                     QStringLiteral("-o"), QStringLiteral("ConnectTimeout=8"),
                     QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new")};
    args << keepAliveOptions();
    if (sshPort != kStandardPort)
        args << QStringLiteral("-p") << QString::number(sshPort);
    return args;
}

QString ArchiveTarget::sshFlagsLine() const {
    // Starts with the program name, unlike sshArgs. No option here contains a space, so the line
    // needs no quoting.
    QString line = QStringLiteral("ssh -o BatchMode=yes -o ConnectTimeout=10 ") +
                   keepAliveOptions().join(QLatin1Char(' '));
    if (sshPort != kStandardPort)
        line += QStringLiteral(" -p ") + QString::number(sshPort);
    return line;
}

QString ArchiveTarget::remotePathExpr() const {
    // A shell does not expand ~ inside double quotes, so a leading ~ is written as $HOME, outside
    // the escaping that would disable its $. For example, ~/a b gives "$HOME/a b", while ~bob/x
    // stays literal.
    const QChar quote = QLatin1Char('"');
    if (remotePath == QLatin1String("~"))
        return QStringLiteral("\"$HOME\"");
    if (remotePath.startsWith(QLatin1String("~/")))
        return QStringLiteral("\"$HOME/") + escapeForDoubleQuotes(remotePath.mid(2)) + quote;
    return quote + escapeForDoubleQuotes(remotePath) + quote;
}

bool ArchiveTarget::isConfigured() const {
    if (remotePath.isEmpty())
        return false;
    if (kind == BackendKind::mountedVolume)
        return true;
    return !sshHost.isEmpty() && !isUnsafeHost(sshHost);
}

std::optional<ArchiveTarget> ArchiveTarget::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ArchiveTarget target;

    // Only the bare 36-character form is a UUID text here.
    const QString idText = stringOr(object, "id", QString());
    const QUuid id = idText.size() == 36 ? QUuid::fromString(idText) : QUuid();
    // Otherwise the target keeps the random id it was created with, so reading the same JSON again
    // gives another id.
    if (!id.isNull())
        target.id = id;
    target.name = stringOr(object, "name", QStringLiteral("未命名目标"));
    target.kind =
        BackendKinds::fromString(stringOr(object, "kind", QString())).value_or(BackendKind::macSSH);
    target.sshHost = stringOr(object, "sshHost", QString());

    const QJsonValue port = object.value(QStringLiteral("sshPort"));
    if (port.isDouble()) {
        // 22.5 fails the floor test and 3000000000 the upper bound. The bounds are tested before
        // the cast because converting a double that does not fit an int is undefined.
        const double number = port.toDouble();
        // Only a whole number that fits an int is a port; anything else keeps 22.
        if (std::floor(number) == number && number >= std::numeric_limits<int>::min() &&
            number <= std::numeric_limits<int>::max())
            target.sshPort = int(number);
    }
    target.remotePath = stringOr(object, "remotePath", QString());
    target.note = stringOr(object, "note", QString());
    return target;
}

size_t qHash(const ArchiveTarget& target, size_t seed) {
    return qHashMulti(seed, target.id, target.name, target.kind, target.sshHost, target.sshPort,
                      target.remotePath, target.note);
}

QByteArray ArchiveTarget::toJson() const {
    // Without braces the text has the 36 characters fromJson insists on; with them it would have
    // 38 and the id would be lost on reading.
    return OrderedJson::object({
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), BackendKinds::toString(kind)},
        {QStringLiteral("sshHost"), sshHost},
        {QStringLiteral("sshPort"), sshPort},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("note"), note},
    });
}
