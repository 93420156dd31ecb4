#include "platform/KeptCopies.h"

#include <utility>

KeptCopies& KeptCopies::shared() {
    // Never destroyed: a late writer on another thread must still find it.
    static KeptCopies* const instance = new KeptCopies;
    return *instance;
}

void KeptCopies::add(const Copy& copy) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting.append(copy);
    }
    Q_EMIT added();
}

QList<KeptCopies::Copy> KeptCopies::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_waiting, {});
}
