/*
 * Holds one optional secret in a public member that tests can preset or inspect, and counts the
 * calls that change it.
 */
#pragma once

#include "ai/SecretStore.h"

// A credential store held in memory whose failures a test chooses.
class FakeSecretStore final : public SecretStore {
public:
    std::optional<QString> item;
    bool failRead = false;
    bool failWrite = false;
    int writes = 0;
    int removes = 0;

    ReadResult read() override {
        if (failRead)
            return {std::nullopt, QStringLiteral("读取钥匙串失败：locked")};
        return {item, {}};
    }
    QString write(const QString& secret) override {
        // Counted before the failure check, so refused writes count too; the stored item then
        // stays as it was.
        ++writes;
        if (failWrite)
            return QStringLiteral("写入钥匙串失败：denied");
        item = secret;
        return {};
    }
    QString remove() override {
        ++removes;
        item.reset();
        return {};
    }
};
