/*
 * Finds out whether the previous run ended abnormally, turns the system's crash reports into
 * summaries and builds a diagnostics text from both. A flag file holding the process id marks a
 * running session: beginSession() judges the one left behind and then writes its own, and
 * endSession() removes it. The verdict is only returned, and has to be passed to setLastAbnormal()
 * for buildDiagnostics() to use it. Reports are listed by name and parsed one by one, and
 * markSeen() stores the file names that newReports() will leave out from then on. Text from
 * reports and events passes through the Redactor before it enters the diagnostics.
 */
#include "telemetry/CrashReporter.h"

#include "ai/PrivacyRedactor.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DecimalText.h"
#include "platform/RegularFile.h"
#include "platform/StoredFile.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "telemetry/Analytics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

namespace CrashReporter {

namespace {

// Limits the stored names, not the reports: once a name has fallen out of the list, its report
// counts as new again if the file still exists.
constexpr qsizetype kSeenLimit = 200;
constexpr qsizetype kFrameLimit = 12;
constexpr qsizetype kDiagnosticsCrashLimit = 5;
constexpr int kRecentEventLines = 20;

std::atomic<bool> g_lastAbnormal{false};
// Set once this process has begun its crash session; the diagnostics then trust
// lastAbnormal instead of the flag file (which is this run's own).
std::atomic<bool> g_sessionBegun{false};

QString flagPath() {
    return supportDir() + QStringLiteral("/session.flag");
}

QString seenPath() {
    return supportDir() + QStringLiteral("/crash-seen.json");
}

// Both tests are case-sensitive, and whatever lies between prefix and suffix is accepted.
bool isReportName(const QString& name) {
    return name.startsWith(QLatin1String("Orvane")) && name.endsWith(QLatin1String(".ips"));
}

// Plain files and links to them; dot entries are left out because QDir::Hidden is not given.
QFileInfoList listReports() {
    // A missing folder is an ordinary case and gives an empty list. Entries come sorted by name,
    // which later settles the order of reports with equal dates.
    const QDir dir(reportsDir());
    if (!dir.exists())
        return {};
    QFileInfoList matching;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (isReportName(entry.fileName()))
            matching.append(entry);
    }
    return matching;
}

// Nothing when the file cannot be read or when its bytes are rejected as UTF-8; callers cannot
// tell the two apart.
std::optional<QString> readUtf8(const QString& path) {
    const std::optional<QByteArray> bytes = RegularFile::read(path);
    if (!bytes)
        return std::nullopt;
    return Utf8::decodeStrict(*bytes);
}

// An integral JSON number within the 64-bit range; anything else counts as absent.
std::optional<qint64> jsonInteger(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    // The bounds are -2^63 and 2^63. The lower one fits a qint64 and the upper one does not, hence
    // "<" on one side and ">=" on the other; converting a double outside the range would be
    // undefined behavior.
    if (number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(number);
}

// Missing, of another type and empty all come back as an empty string, so callers need a single
// isEmpty() test.
QString jsonText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Malformed text gives an empty object, whose lookups then all behave as if the key were missing.
QJsonObject jsonObject(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// An internet date-time: date, "T", time and a zone designator ("Z" or an offset).
std::optional<QDateTime> internetDateTime(const QString& text) {
    // The whole text has to match: a space in place of the "T" or a fraction of a second gives
    // nothing, and parse() goes on to the file's own date.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:Z|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto part = [&](int index) { return match.captured(index).toInt(); };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    // The pattern checks digits only; this refuses values such as February 30 or hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.hasCaptured(7)) {
        if (part(8) > 23 || part(9) > 59)
            return std::nullopt;
        // The offset is that of the written time from UTC: "+08:00" gives 28,800 and turns 10:00
        // into 02:00 UTC, "-05:30" gives -19,800.
        offsetSeconds =
            (part(8) * 3600 + part(9) * 60) * (match.captured(7) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

// Joins namespace, indicator and code of the termination, whichever are present. Only when that
// yields nothing is the exception type used, and the result may still be empty.
QString exceptionText(const QJsonObject& body) {
    QStringList parts;
    const QJsonValue termination = body.value(QStringLiteral("termination"));
    if (termination.isObject()) {
        const QJsonObject object = termination.toObject();
        const QString space = jsonText(object, QStringLiteral("namespace"));
        const QString indicator = jsonText(object, QStringLiteral("indicator"));
        if (!space.isEmpty())
            parts.append(space);
        if (!indicator.isEmpty())
            parts.append(indicator);
        // The indicator often spells the code out already; it is not repeated.
        if (const auto code = jsonInteger(object.value(QStringLiteral("code")))) {
            // With the namespace "SIGNAL" and code 6, the indicator "Abort trap: 6" stays as it
            // is, while "Aborted" becomes "SIGNAL Aborted 6".
            const QString digits = QString::number(*code);
            if (!indicator.contains(digits))
                parts.append(digits);
        }
    }
    QString text = parts.join(QLatin1Char(' '));
    const QJsonValue exception = body.value(QStringLiteral("exception"));
    if (text.isEmpty() && exception.isObject())
        text = jsonText(exception.toObject(), QStringLiteral("type"));
    return text;
}

QStringList frameLines(const QJsonObject& body) {
    const QJsonValue threadsValue = body.value(QStringLiteral("threads"));
    const QJsonArray threads = threadsValue.isArray() ? threadsValue.toArray() : QJsonArray();
    const auto faulting = jsonInteger(body.value(QStringLiteral("faultingThread")));
    // The index comes from the report, so it is checked against the array before use. Without a
    // valid faulting thread there are no frames at all, rather than those of some other thread.
    if (!faulting || *faulting < 0 || *faulting >= threads.size())
        return {};
    const QJsonValue imagesValue = body.value(QStringLiteral("usedImages"));
    const QJsonArray images = imagesValue.isArray() ? imagesValue.toArray() : QJsonArray();
    const QJsonObject thread = threads.at(qsizetype(*faulting)).toObject();
    const QJsonValue framesValue = thread.value(QStringLiteral("frames"));
    const QJsonArray frames = framesValue.isArray() ? framesValue.toArray() : QJsonArray();

    QStringList lines;
    // The limit counts frames looked at, not lines produced: one with neither image nor location
    // adds no line, so there may be fewer than 12 even for a deep stack.
    for (qsizetype i = 0; i < std::min(frames.size(), kFrameLimit); ++i) {
        const QJsonObject frame = frames.at(i).toObject();
        QString image;
        const auto index = jsonInteger(frame.value(QStringLiteral("imageIndex")));
        if (index && *index >= 0 && *index < images.size())
            image = jsonText(images.at(qsizetype(*index)).toObject(), QStringLiteral("name"));
        QString location = jsonText(frame, QStringLiteral("symbol"));
        // The offset is added even without a symbol. Image "libfoo", symbol "run" and offset 24
        // give "libfoo  run+24"; with no symbol it is "libfoo  +24".
        if (const auto offset = jsonInteger(frame.value(QStringLiteral("symbolLocation"))))
            location += QLatin1Char('+') + QString::number(*offset);
        QStringList kept;
        if (!image.isEmpty())
            kept.append(image);
        if (!location.isEmpty())
            kept.append(location);
        if (!kept.isEmpty())
            lines.append(kept.join(QLatin1String("  ")));
    }
    return lines;
}

// A report is a one-line JSON header followed by one JSON body; either may be
// malformed, which only empties the fields it would have filled.
std::optional<CrashSummary> parse(const QFileInfo& file) {
    // Only an unreadable file drops the report. Broken JSON still gives a summary with its id, url
    // and a date.
    const std::optional<QString> content = readUtf8(file.filePath());
    if (!content)
        return std::nullopt;
    qsizetype start = 0;
    // Line feeds before the header are skipped; otherwise the header would be taken from an empty
    // first line and the real one would end up in the body.
    while (start < content->size() && content->at(start) == QLatin1Char('\n'))
        ++start;
    const qsizetype lineEnd = content->indexOf(QLatin1Char('\n'), start);
    const QString headerText =
        lineEnd < 0 ? content->mid(start) : content->mid(start, lineEnd - start);
    const QJsonObject header = jsonObject(headerText);
    // Without a line feed the whole text is the header, and the body fields stay empty.
    const QJsonObject body = lineEnd < 0 ? QJsonObject() : jsonObject(content->mid(lineEnd + 1));

    CrashSummary summary;
    summary.id = file.fileName();
    summary.url = QUrl::fromLocalFile(file.absoluteFilePath());
    // Falls back from the header's timestamp to the file's modification date and then to the
    // current time, so sorting has a date to work with.
    if (const auto stamp = internetDateTime(jsonText(header, QStringLiteral("timestamp"))))
        summary.date = *stamp;
    else if (const QDateTime modified = file.lastModified(); modified.isValid())
        summary.date = modified;
    else
        summary.date = Clock::now();
    const QJsonValue version = header.value(QStringLiteral("app_version"));
    // Tested directly instead of through jsonText(), so that "?" stands for a missing version
    // while an empty one stays empty.
    summary.version = version.isString() ? version.toString() : QStringLiteral("?");
    summary.exception = exceptionText(body);
    summary.topFrames = frameLines(body);
    return summary;
}

void sortNewestFirst(QList<CrashSummary>& summaries) {
    // Stable, so reports of the same moment keep the name order of listReports().
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const CrashSummary& a, const CrashSummary& b) { return a.date > b.date; });
}

// The names in the text of "crash-seen.json"; nothing unless it is an array of texts.
std::optional<QStringList> seenNames(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& value : document.array()) {
        // One entry that is not text rejects the whole array instead of being skipped.
        if (!value.isString())
            return std::nullopt;
        names.append(value.toString());
    }
    return names;
}

// The same test readSeen() applies, in the form StoredFile::couldNotRead() takes; the two have to
// agree on what a usable file is.
bool readsAsSeen(const QByteArray& bytes) {
    const std::optional<QString> text = Utf8::decodeStrict(bytes);
    return text && seenNames(*text);
}

// Any failure, or anything but an array of texts, means no names.
QStringList readSeen() {
    const std::optional<QString> text = readUtf8(seenPath());
    if (!text)
        return {};
    return seenNames(*text).value_or(QStringList{});
}

// Converts before formatting, as the "Z" is appended as plain text: 10:00 at +08:00 is printed as
// 02:00:00Z.
QString utcStamp(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Report fields and stored event lines come from files outside our control; they
// must not carry the user's home folder or the upload settings into a text that
// is pasted into mails.
class Redactor {
public:
    // Reads the settings once, so an instance knows the values of the moment it was made;
    // buildDiagnostics() makes a new one per call. Of the header only the part after the colon
    // counts: "Authorization: token123" hides "token123" and leaves the name readable.
    Redactor() {
        if (const auto endpoint = UserDefaults::text(QStringLiteral("analyticsEndpoint")))
            addSecret(endpoint->trimmed());
        if (const auto header = UserDefaults::text(QStringLiteral("analyticsHeader"))) {
            const qsizetype colon = header->indexOf(QLatin1Char(':'));
            if (colon >= 0)
                addSecret(header->mid(colon + 1).trimmed());
        }
    }

    QString operator()(QString text) const {
        // The settings values are replaced first, while the text still holds them unchanged; an
        // earlier edit by PrivacyRedactor could keep a value from matching.
        for (const QString& secret : m_secrets)
            text.replace(secret, QStringLiteral("***"));
        return PrivacyRedactor::text(text);
    }

private:
    void addSecret(const QString& secret) {
        // Very short values would blank out ordinary words.
        if (secret.size() >= 4)
            m_secrets.append(secret);
    }

    QStringList m_secrets;
};

} // namespace

// Equal summaries must have equal hashes, so a field may only be mixed in here if equality
// compares it too.
size_t qHash(const CrashSummary& summary, size_t seed) {
    return qHashMulti(seed, summary.id, summary.url, summary.date, summary.version,
                      summary.exception, summary.topFrames);
}

bool lastAbnormal() {
    return g_lastAbnormal;
}

void setLastAbnormal(bool abnormal) {
    g_lastAbnormal = abnormal;
}

// The old flag has to be judged before the new one is written over it. An absent or unreadable
// flag, or one without a valid process id, counts as a normal end.
bool beginSession() {
    bool abnormal = false;
    const QString path = flagPath();
    if (QFileInfo::exists(path)) {
        if (const std::optional<QString> text = readUtf8(path)) {
            qsizetype start = 0;
            while (start < text->size() && text->at(start) == QLatin1Char(' '))
                ++start;
            qsizetype end = text->indexOf(QLatin1Char(' '), start);
            if (end < 0)
                end = text->size();
            // Takes the first word of the flag, so "4711 1700000000" gives 4711; the time after it
            // is not evaluated.
            const auto pid = DecimalText::toInteger(QStringView(*text).mid(start, end - start));
            // Checked before the cast to pid_t, which could otherwise turn an oversized number
            // into the id of an unrelated process.
            if (pid && *pid >= std::numeric_limits<qint32>::min() &&
                *pid <= std::numeric_limits<qint32>::max())
                abnormal = ::kill(pid_t(*pid), 0) != 0;
        }
    }

    const QString line = QString::number(::getpid()) + QLatin1Char(' ') +
                         QString::number(Clock::now().toSecsSinceEpoch());
    ReplaceFile::write(path, line.toUtf8(), ReplaceFile::Links::followed);
    g_sessionBegun = true;
    return abnormal;
}

// Removing the flag is what makes the next beginSession() see a normal end; a run that never gets
// here leaves it behind.
void endSession() {
    QFile::remove(flagPath());
}

// Tells about the previous run only until beginSession() has written this run's flag.
bool hasStaleSession() {
    return QFileInfo::exists(flagPath());
}

QString supportDir() {
    return AppPaths::appFolder();
}

QString reportsDir() {
    return QDir::homePath() + QStringLiteral("/Library/Logs/DiagnosticReports");
}

// Names are compared before parsing, so reports already seen are not even opened. Nothing is
// marked here: the same reports come back until markSeen() gets them.
QList<CrashSummary> newReports() {
    const QStringList seen = readSeen();
    QList<CrashSummary> summaries;
    for (const QFileInfo& entry : listReports()) {
        if (seen.contains(entry.fileName()))
            continue;
        if (auto summary = parse(entry))
            summaries.append(std::move(*summary));
    }
    sortNewestFirst(summaries);
    return summaries;
}

void markSeen(const QList<CrashSummary>& reports) {
    QStringList names;
    // Stored names go first and new ones after them, which keeps the list in the order of marking.
    // Marking a report again does not move its name.
    for (const QString& name : readSeen()) {
        if (!names.contains(name))
            names.append(name);
    }
    for (const CrashSummary& report : reports) {
        if (!names.contains(report.id))
            names.append(report.id);
    }
    if (names.size() > kSeenLimit)
        names = names.mid(names.size() - kSeenLimit);

    const QString path = seenPath();
    // Has to be determined before the write, which changes the very file it asks about.
    const bool unread = StoredFile::couldNotRead(path, readsAsSeen);
    const QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact);
    StoredFile::replace(
        path, unread, [&] { return ReplaceFile::write(path, json, ReplaceFile::Links::followed); });
}

// Whether a report was seen plays no part here. The window goes by the file's modification date,
// while the order goes by the date in the summary.
QList<CrashSummary> recentReports(int withinHours, int limit) {
    // Widened before the multiplication, so a large number of hours does not overflow an int.
    const QDateTime cutOff = Clock::now().addSecs(-qint64(withinHours) * 3600);
    QList<CrashSummary> summaries;
    for (const QFileInfo& entry : listReports()) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified < cutOff)
            continue;
        if (auto summary = parse(entry))
            summaries.append(std::move(*summary));
    }
    sortNewestFirst(summaries);
    // Cut only after sorting, since the files arrive by name and not by age. A negative limit
    // counts as 0 and gives an empty list.
    return summaries.mid(0, std::max(limit, 0));
}

Diagnostics buildDiagnostics(const QList<CrashSummary>& crashes) {
    const Redactor redact;
    // After beginSession() the flag file is this run's own and would always read as abnormal, so
    // the stored verdict is taken; before it, a flag can only be a leftover.
    const bool abnormal = g_sessionBegun ? g_lastAbnormal.load() : hasStaleSession();

    QStringList lines;
    lines << QStringLiteral("=== 澄帆盘舟 诊断包 ===")
          << QStringLiteral("时间：") + utcStamp(Clock::now())
          << QStringLiteral("版本：") + Analytics::appVersion()
          << QStringLiteral("系统：") + SystemInfo::osVersion()
          << QStringLiteral("机型：") + SystemInfo::hardwareModel()
          << QStringLiteral("上次异常退出：") +
                 (abnormal ? QStringLiteral("是") : QStringLiteral("否"))
          << QString();

    if (crashes.isEmpty()) {
        lines << QStringLiteral("--- 崩溃报告：无 ---");
    } else {
        // The heading gives the number of all crashes passed in, though at most the first 5 are
        // written out. Which ones these are depends on the caller's order.
        lines << QStringLiteral("--- 崩溃报告：%1 条 ---").arg(crashes.size());
        for (const CrashSummary& crash : crashes.mid(0, kDiagnosticsCrashLimit)) {
            lines << QLatin1Char('[') + redact(crash.id) + QLatin1Char(']');
            lines << QStringLiteral("时间：") + utcStamp(crash.date) + QStringLiteral("  版本：") +
                         redact(crash.version);
            // A report without exception text gets a fixed phrase, so the line never ends up
            // blank.
            lines << QStringLiteral("异常：") + (crash.exception.isEmpty()
                                                     ? QStringLiteral("异常退出")
                                                     : redact(crash.exception));
            for (const QString& frame : crash.topFrames)
                lines << QStringLiteral("    ") + redact(frame);
            lines << QString();
        }
    }

    lines << QStringLiteral("--- 最近操作（不含文件路径）---");
    // The events in memory belong to this process. If it has recorded none yet, as may be the case
    // right after a restart, today's file supplies those of earlier runs.
    QStringList events = Analytics::shared().recentSnapshot(kRecentEventLines);
    if (events.isEmpty())
        events = Analytics::shared().recentFromDisk(kRecentEventLines);
    if (events.isEmpty())
        lines << QStringLiteral("（无记录）");
    for (const QString& event : events)
        lines << redact(event);

    return Diagnostics{lines.join(QLatin1Char('\n'))};
}

} // namespace CrashReporter
