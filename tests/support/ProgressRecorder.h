/*
 * Gives a transfer a callback that stores its reports under a mutex, and gives the test copies of
 * the list.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>

// Collects the (fraction, text) reports of a transfer, from any thread.
class ProgressRecorder {
public:
    struct Report {
        double fraction = 0;
        QString text;
    };

    // The function keeps a bare `this`, so the recorder must outlive every copy of it.
    std::function<void(double, const QString&)> callback() {
        return [this](double fraction, const QString& text) {
            QMutexLocker lock(&m_mutex);
            m_reports.append({fraction, text});
        };
    }

    QList<Report> reports() const {
        QMutexLocker lock(&m_mutex);
        return m_reports;
    }

private:
    mutable QMutex m_mutex;
    QList<Report> m_reports;
};
