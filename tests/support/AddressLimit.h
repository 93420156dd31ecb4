#pragma once

#include "ChildRun.h"

#include <QString>
#include <QStringList>

// A child run with its address space capped at a few hundred megabytes, far
// below what a read without a bound reaches: such a read ends the child with an
// abort instead of its answer. Only the soft limit is set, so that a grandchild
// that needs more (node reserves gigabytes) can lift it for itself; and the
// child's C library keeps two heaps, not one for each thread.
namespace AddressLimit {

constexpr qint64 kBytes = qint64(400) << 20;

// Why no cap can apply here (a sanitizer reserves terabytes of address space,
// or prlimit is missing); empty when it can.
QString unavailable();

ChildRun run(const QString& program, const QStringList& arguments,
             const QMap<QString, QString>& extraEnvironment = {});

} // namespace AddressLimit
