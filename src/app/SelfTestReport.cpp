#include "app/SelfTestReport.h"

#include "scan/ScanEngine.h"

#include <cstdio>

namespace SelfTest {

void Report::line(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

ScanItem itemFor(const QString& path, ScanCategory category, bool withDate) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    ScanItem item;
    item.path = path;
    item.name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    item.size = ScanEngine::duSize(path);
    item.category = category;
    item.reason = QStringLiteral("命令行自检");
    if (withDate)
        item.lastModified = ScanEngine::mtime(path);
    return item;
}

} // namespace SelfTest
