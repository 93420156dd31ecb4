#include "AddressLimit.h"

#include <QStandardPaths>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define ORVANE_TEST_SANITIZED 1
#endif
#endif

namespace AddressLimit {

namespace {

QString prlimit() {
    return QStandardPaths::findExecutable(QStringLiteral("prlimit"));
}

} // namespace

QString unavailable() {
#ifdef ORVANE_TEST_SANITIZED
    return QStringLiteral("a sanitizer build reserves more address space than any cap allows");
#else
    if (prlimit().isEmpty())
        return QStringLiteral("prlimit is not installed");
    return {};
#endif
}

ChildRun run(const QString& program, const QStringList& arguments,
             const QMap<QString, QString>& extraEnvironment) {
    const QStringList limited{QStringLiteral("--as=%1:").arg(kBytes), QStringLiteral("--"),
                              program};
    // glibc reserves a heap of 64 MiB for each thread that allocates: with two,
    // the cap measures what the child holds, not how many threads it has.
    QMap<QString, QString> environment = extraEnvironment;
    environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
    return ChildRun::of(prlimit(), limited + arguments, environment);
}

} // namespace AddressLimit
