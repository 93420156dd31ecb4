#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <functional>
#include <memory>

// Reads the server-sent event stream that answers one POST: every "data:" line is
// handed to the frame callback as one payload ("[DONE]" excepted). The request runs
// on the agent's event thread, and the callbacks are called there.
class SSEReader final {
public:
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
    // time-out), never after cancel(). Set it before start().
    void setOnEnd(EndHandler onEnd);

    void start(const Request& request);
    void cancel();
    // Whether the stream has ended or was cancelled.
    bool isFinished() const;

    // What the network delivers: bytes as they arrive, then the end.
    void receive(const QByteArray& bytes);
    void complete();

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
