/*
 * Assembles JSON text by hand: an object by encoding each key and value in the order given, an
 * array by joining ready-made texts with a two-space indent.
 */
#include "platform/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace OrderedJson {

namespace {

QByteArray encodeValue(const QJsonValue& value) {
    // QJsonDocument only encodes containers; wrap the value and strip the brackets.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The wrapped string a encodes as ["a"], so dropping the first and last byte leaves "a" with
    // its quotes.
    return text.mid(1, text.size() - 2);
}

} // namespace

QByteArray object(const Fields& fields) {
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first)
            out += ',';
        first = false;
        // Keys are encoded like values, so quotes and control characters in them are escaped.
        out += encodeValue(QJsonValue(key));
        out += ':';
        out += encodeValue(value);
    }
    out += '}';
    return out;
}

QByteArray array(const QList<QByteArray>& elements) {
    if (elements.isEmpty())
        return "[]";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        out += "  ";
        // Inserted as it is, so the element must already be valid JSON.
        out += elements[i];
        out += i + 1 < elements.size() ? ",\n" : "\n";
    }
    out += ']';
    return out;
}

} // namespace OrderedJson
