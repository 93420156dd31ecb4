#pragma once

#include "model/BackendKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One archive destination and the ssh arguments derived from it.
struct ArchiveTarget {
    QUuid id = QUuid::createUuid();
    QString name;
    BackendKind kind = BackendKind::macSSH;
    QString sshHost;
    int sshPort = 22;
    QString remotePath;
    QString note;

    bool operator==(const ArchiveTarget&) const = default;

    QString endpointText() const;
    QStringList sshArgs() const;
    QString sshFlagsLine() const;
    QString remotePathExpr() const;
    bool isConfigured() const;

    // Tolerant key by key; fails only when the value is not an object.
    static std::optional<ArchiveTarget> fromJson(const QJsonValue& value);
    // All seven keys in their fixed order.
    QByteArray toJson() const;
};

// Memberwise, like ==.
size_t qHash(const ArchiveTarget& target, size_t seed = 0);
