#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace Utf8 {

// The text of `bytes`, or nothing when they are not valid UTF-8.
std::optional<QString> decodeStrict(const QByteArray& bytes);

// Decodes a byte stream chunk by chunk; a character split between two chunks
// is carried over instead of being lost.
class StreamDecoder {
public:
    QString feed(const QByteArray& chunk);
    bool hasError() const { return m_decoder.hasError(); }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

} // namespace Utf8
