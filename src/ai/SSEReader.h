#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Reads the server-sent event stream that answers one POST: every "data:" line is
// handed to the frame callback as one payload ("[DONE]" excepted). The request runs
// on the agent's event thread, and the callbacks are called there.
class SSEReader final {
public:
    // Bytes one line may hold; a longer line ends the stream as a failure, so
    // that a server that never ends its line cannot make the reader hold more.
    // The agent's lines are far shorter.
    static constexpr qsizetype kLineLimit = qsizetype(1) << 20;

    using FrameHandler = std::function<void(const QByteArray& payload)>;
    using EndHandler = std::function<void()>;

    struct Request {
        // Its transfer time-out also limits the whole stream.
        QNetworkRequest request;
        QByteArray body;
    };

    explicit SSEReader(FrameHandler onFrame);
    // Cancels the stream.
    ~SSEReader();
    Q_DISABLE_COPY_MOVE(SSEReader)

    // Called once when the stream ends by itself (answer complete, connection lost,
    // time-out, a line over the limit), never after cancel(). Set it before start().
    void setOnEnd(EndHandler onEnd);

    void start(const Request& request);
    void cancel();
    // Whether the stream has ended or was cancelled.
    bool isFinished() const;
    // Why the reader ended the stream itself (a line over the limit), in Chinese;
    // absent while it reads and when the stream ended otherwise.
    std::optional<QString> failure() const;
    // Bytes of the unfinished line held for the next chunk.
    qsizetype pendingSize() const;

    // What the network delivers: bytes as they arrive, then the end.
    void receive(const QByteArray& bytes);
    void complete();

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
