#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// JSON objects written with their keys in a fixed order (QJsonObject sorts them).
namespace OrderedJson {

using Fields = QList<QPair<QString, QJsonValue>>;

QByteArray object(const Fields& fields);

// A JSON array of already encoded elements, one element per line.
QByteArray array(const QList<QByteArray>& elements);

} // namespace OrderedJson
