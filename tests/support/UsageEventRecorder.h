#pragma once

#include "app/AppServices.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <functional>

// Records the usage events an application state sends, from any thread.
class UsageEventRecorder {
public:
    struct Event {
        QString name;
        AppServices::Properties props;
    };

    std::function<void(const QString&, const AppServices::Properties&)> callback() {
        return [this](const QString& name, const AppServices::Properties& props) {
            QMutexLocker lock(&m_mutex);
            m_events.append({name, props});
        };
    }

    QStringList names() const {
        QMutexLocker lock(&m_mutex);
        QStringList names;
        for (const Event& event : m_events)
            names << event.name;
        return names;
    }

    // The last event; empty when there is none.
    Event last() const {
        QMutexLocker lock(&m_mutex);
        return m_events.isEmpty() ? Event{} : m_events.last();
    }

    // The first event named `name`; empty when there is none.
    Event first(const QString& name) const {
        QMutexLocker lock(&m_mutex);
        for (const Event& event : m_events) {
            if (event.name == name)
                return event;
        }
        return {};
    }

private:
    mutable QMutex m_mutex;
    QList<Event> m_events;
};
