#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

// Hands work from background tasks to the main thread, in the order it was posted.
// Once the receiver is gone, posts are dropped instead of reaching a dead object.
class MainThreadHandOver {
    struct Shared {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };

public:
    // A copyable poster that background tasks keep.
    class Poster {
    public:
        void operator()(std::function<void()> work) const {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->receiver)
                QMetaObject::invokeMethod(m_shared->receiver, std::move(work),
                                          Qt::QueuedConnection);
        }

    private:
        friend class MainThreadHandOver;
        explicit Poster(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        std::shared_ptr<Shared> m_shared;
    };

    explicit MainThreadHandOver(QObject* receiver) : m_shared(std::make_shared<Shared>()) {
        m_shared->receiver = receiver;
    }
    ~MainThreadHandOver() { detach(); }
    MainThreadHandOver(const MainThreadHandOver&) = delete;
    MainThreadHandOver& operator=(const MainThreadHandOver&) = delete;

    Poster poster() const { return Poster(m_shared); }

    // Called from the receiver's destructor; later posts are dropped.
    void detach() {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }

private:
    std::shared_ptr<Shared> m_shared;
};
