/*
 * Turns UTF-8 bytes into text, either whole or in chunks.
 */
#include "platform/Utf8.h"

namespace Utf8 {

std::optional<QString> decodeStrict(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end an error instead of keeping it for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString StreamDecoder::feed(const QByteArray& chunk) {
    const qsizetype before = m_decoder.invalidCount();
    QString text = m_decoder.decode(chunk);
    m_lastChunkInvalid = m_decoder.invalidCount() != before;
    return text;
}

} // namespace Utf8
