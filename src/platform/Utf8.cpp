#include "platform/Utf8.h"

namespace Utf8 {

std::optional<QString> decodeStrict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString StreamDecoder::feed(const QByteArray& chunk) {
    return m_decoder.decode(chunk);
}

} // namespace Utf8
