#pragma once

#include "model/ArchiveTarget.h"
#include "model/BackendKind.h"

#include <QWidget>

class ElidedLabel;

// The probe page before any check has arrived: what a probe of this kind will
// look at, and where.
class EmptyProbeHint final : public QWidget {
    Q_OBJECT

public:
    EmptyProbeHint(BackendKind kind, const ArchiveTarget& target, QWidget* parent = nullptr);

    static QString checkList(BackendKind kind);
    ElidedLabel* endpointLabel() const { return m_endpoint; }

private:
    ElidedLabel* m_endpoint;
};
