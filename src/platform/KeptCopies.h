#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

// Copies kept of stored files the application could not read, each made just
// before the file was written over. They wait here until whoever keeps the
// activity log takes them, so a copy kept before that exists is still told.
// Any thread may add.
class KeptCopies final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeptCopies)

public:
    struct Copy {
        QString original; // the file that was written over
        QString kept;     // where its earlier bytes now are
        bool operator==(const Copy&) const = default;
    };

    static KeptCopies& shared();

    void add(const Copy& copy);
    // Everything added since the last take, oldest first.
    QList<Copy> take();

Q_SIGNALS:
    // Emitted on the adding thread after each add.
    void added();

private:
    KeptCopies() = default;

    std::mutex m_mutex;
    QList<Copy> m_waiting;
};
