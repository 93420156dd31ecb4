#pragma once

#include "CaseFoldingDisk.h"
#include "TmpfsMount.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// A Trash that already holds two entries put there by the Trash code itself,
// a file and a symbolic link: the temp home's Trash (emptied first), or the
// Trash at the top of a fresh tmpfs, either the disk's own ".Trash-<uid>" or
// this user's folder in a shared ".Trash"; or the ".Trash-<uid>" of a disk
// that folds case, holding the file alone, as it takes no links.
class TrashWithEntries {
public:
    enum class Kind { home, diskOwn, diskShared, diskFoldingCase };

    explicit TrashWithEntries(Kind kind);
    TrashWithEntries(const TrashWithEntries&) = delete;
    TrashWithEntries& operator=(const TrashWithEntries&) = delete;

    bool ready() const { return m_reason.isEmpty(); }
    const QString& reason() const { return m_reason; }

    // The Trash folder, holding "files" and "info".
    const QString& trash() const { return m_trash; }
    // The Trash and the folder its entries came from, by path below the
    // home folder or the disk's top.
    QMap<QString, QString> snapshot() const;

    // Nothing when trash-cli lists every entry under where it came from
    // and brings each back as it was; else what went wrong.
    std::optional<QString> restoreAll() const;

private:
    std::unique_ptr<TmpfsMount> m_disk;
    std::unique_ptr<CaseFoldingDisk> m_foldingDisk;
    QStringList m_names; // of the entries
    QString m_top;
    QString m_trash;
    QString m_origin; // the folder the entries came from, as trash-cli names it
    QString m_reason;
};
