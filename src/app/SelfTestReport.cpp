/*
 * Prints a self test's lines whole and in order, and prepares the path a test works on. Both
 * public methods of the report test the closed flag and write under one mutex, so no line can slip
 * in after the closing one.
 */
#include "app/SelfTestReport.h"

#include "platform/PathText.h"
#include "scan/ScanEngine.h"

#include <cstdio>

namespace SelfTest {

void Report::line(const QString& text) {
    std::lock_guard lock(m_mutex);
    if (!m_closed)
        write(text);
}

void Report::close(const QString& text) {
    std::lock_guard lock(m_mutex);
    if (!m_closed)
        write(text);
    m_closed = true;
}

// The caller holds the mutex. The flush puts a line out at once even when standard output is a
// pipe.
void Report::write(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool refusedAsInexact(Report& out, bool pathIsExact) {
    if (pathIsExact)
        return false;
    out.line(QStringLiteral("✗ 路径不是有效的 UTF-8，无法准确处理"));
    return true;
}

ScanItem itemFor(const QString& path, ScanCategory category, bool withDate) {
    ScanItem item;
    item.path = path;
    item.name = PathText::lastComponent(path);
    item.size = ScanEngine::duSize(path);
    item.category = category;
    item.reason = QStringLiteral("命令行自检");
    if (withDate)
        item.lastModified = ScanEngine::mtime(path);
    return item;
}

} // namespace SelfTest
