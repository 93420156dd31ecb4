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
    // Whether the chunk given to the last feed() held bytes that are not UTF-8
    // (an unfinished character at its end does not count).
    bool lastChunkInvalid() const { return m_lastChunkInvalid; }

private:
    // Exposes the running count of invalid sequences, which QStringDecoder keeps.
    class Decoder : public QStringDecoder {
    public:
        Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
        qsizetype invalidCount() const { return state.invalidChars; }
    };

    Decoder m_decoder;
    bool m_lastChunkInvalid = false;
};

} // namespace Utf8
