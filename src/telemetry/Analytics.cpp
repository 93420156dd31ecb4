/*
 * Records usage events in memory and hands them in batches to the delivery backends, each batch on
 * a thread of its own. track() cleans an event and stores it; a full buffer, the timer or
 * flushSync() then leads to flush(), which takes the whole buffer and a copy of the backend list
 * under m_mutex and passes both to startDelivery(). The settings live in UserDefaults, and the
 * backends are built from them at construction and again by setEndpoint(). shutdown() sets
 * m_stopped first, and the other steps check that flag so that no new delivery starts behind its
 * back.
 */
#include "telemetry/Analytics.h"

#include "platform/Clock.h"
#include "platform/DevLog.h"
#include "platform/ProcessEnd.h"
#include "platform/SystemInfo.h"
#include "platform/TextUnits.h"
#include "platform/UserDefaults.h"
#include "telemetry/HTTPBackend.h"
#include "telemetry/LocalJSONLBackend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kEnabledKey = QStringLiteral("analyticsEnabled");
const QString kEndpointKey = QStringLiteral("analyticsEndpoint");
const QString kHeaderKey = QStringLiteral("analyticsHeader");

// How long leaving the process waits for deliveries that were told to stop.
constexpr int kShutdownWaitMs = 2'000;

// Only spaces and tabs: a line break typed into the endpoint stays and makes it invalid.
QString trimSpacesAndTabs(const QString& text) {
    // The second loop stops at `begin`, so text of blanks alone gives an empty string and never a
    // negative length.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// "Name: value" as one header; nothing without a colon or a name.
HTTPBackend::Headers uploadHeaders(const std::optional<QString>& text) {
    if (!text)
        return {};
    // Splits at the first colon only, so a value may hold colons itself: "X-Key: a:b" gives the
    // name "X-Key" and the value "a:b". An empty value is kept, an empty name is not.
    const qsizetype colon = text->indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const QString name = trimSpacesAndTabs(text->left(colon));
    if (name.isEmpty())
        return {};
    return {{name, trimSpacesAndTabs(text->mid(colon + 1))}};
}

} // namespace

Analytics::Analytics(std::chrono::milliseconds flushEvery) : m_flushEvery(flushEvery) {
    rebuildBackends();
    startTimer();
}

Analytics::~Analytics() {
    shutdown();
}

// Concurrent first calls still create one recorder, because the language serializes the
// initialization of a local static.
Analytics& Analytics::shared() {
    // Never destroyed, so no thread of it can be torn down while running; the
    // process's final step stops them while Qt is still up.
    static Analytics* const instance = [] {
        auto* recorder = new Analytics;
        ProcessEnd::addFinalStep([] { Analytics::shared().shutdown(); });
        return recorder;
    }();
    return *instance;
}

// Cleaning happens before the event is stored, so the buffer, the recent list and the backends all
// see the same cleaned properties.
void Analytics::track(const QString& name, const Properties& props) {
    if (m_stopped || !isEnabled())
        return;
    const AnalyticsEvent event{name, double(Clock::now().toMSecsSinceEpoch()) / 1000.0,
                               sanitized(props)};
    bool full = false;
    {
        std::lock_guard lock(m_mutex);
        m_buffer.append(event);
        // The recent list is separate from the buffer: a flush empties only the buffer, and the
        // 31st event pushes out the first one here.
        m_recent.append(event);
        if (m_recent.size() > kRecentLimit)
            m_recent.remove(0, m_recent.size() - kRecentLimit);
        full = m_buffer.size() >= kFlushAt;
    }
    // Called after the lock is released, since flush() takes m_mutex again and a std::mutex must
    // not be locked twice by one thread.
    if (full)
        flush(Reporting::logLocalFailure, {});
}

void Analytics::flushSync(double timeout) {
    if (m_stopped)
        return;
    // Shared with the delivery thread, which may finish after the timeout and release the
    // semaphore when this call has long returned. With nothing pending, flush() releases it at
    // once and there is no wait.
    auto delivered = std::make_shared<QSemaphore>(0);
    flush(Reporting::silent, [delivered] { delivered->release(); });
    // Seconds to milliseconds, held between zero and one day so that the cast to int cannot
    // overflow: 2.5 becomes 2,500, and a negative timeout does not wait at all.
    const double limitMs = std::clamp(timeout * 1000.0, 0.0, 24.0 * 3600 * 1000);
    delivered->tryAcquire(1, int(limitMs));
}

void Analytics::flush(Reporting reporting, std::function<void()> done) {
    QList<AnalyticsEvent> batch;
    Backends backends;
    {
        std::lock_guard lock(m_mutex);
        if (!m_buffer.isEmpty() && !m_backends.isEmpty()) {
            // Taking the batch and emptying the buffer is one step under the lock, so two flushes
            // at the same time cannot deliver an event twice. The batch is not put back if its
            // delivery fails.
            batch.swap(m_buffer);
            // The copied shared pointers keep these backends alive for the delivery even if
            // rebuildBackends() replaces the list meanwhile.
            backends = m_backends;
        }
    }
    if (batch.isEmpty()) {
        if (done)
            done();
        return;
    }
    startDelivery(std::move(batch), std::move(backends), reporting, std::move(done));
}

void Analytics::startDelivery(QList<AnalyticsEvent> batch, Backends backends, Reporting reporting,
                              std::function<void()> done) {
    // Holds no reference to the recorder, so a delivery left behind at exit is harmless.
    std::unique_ptr<QThread> thread(
        QThread::create([batch = std::move(batch), backends = std::move(backends), reporting,
                         done = std::move(done)] {
            for (const auto& backend : backends) {
                const DeliveryResult result = backend->deliver(batch);
                if (!result.ok && reporting == Reporting::logLocalFailure &&
                    backend->id() == QLatin1String("local"))
                    DevLog::write(QStringLiteral("analytics local write failed: ") + result.error);
            }
            if (done)
                done();
        }));
    thread->setObjectName(QStringLiteral("analytics delivery"));

    // shutdown() sets m_stopped before it takes this mutex. A delivery therefore is either in the
    // list before shutdown() collects it, or sees the flag here and is dropped unstarted.
    std::lock_guard lock(m_deliveriesMutex);
    if (m_stopped)
        return;
    // Finished threads are removed only here and at shutdown, so the list stays short without a
    // thread having to delete itself.
    m_deliveries.remove_if([](const std::unique_ptr<QThread>& t) { return t->isFinished(); });
    thread->start(QThread::LowPriority);
    m_deliveries.push_back(std::move(thread));
}

void Analytics::startTimer() {
    m_timer = std::jthread([this](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now() + m_flushEvery;
        std::unique_lock lock(m_timerMutex);
        // The predicate is constantly false, so the wait ends only when the beat is due or a stop
        // is requested; the second test tells the two apart. The stop token wakes the wait by
        // itself, without a notify.
        while (!m_timerWake.wait_until(lock, stop, next, [] { return false; }) &&
               !stop.stop_requested()) {
            lock.unlock();
            flush(Reporting::logLocalFailure, {});
            lock.lock();
            // A fixed beat; after a stall it starts again from now instead of catching up.
            next = std::max(next + m_flushEvery, std::chrono::steady_clock::now());
        }
    });
}

void Analytics::shutdown() {
    // The exchange lets just the first caller through, so the final step and the destructor may
    // both call this.
    if (m_stopped.exchange(true))
        return;
    m_timer.request_stop();
    // A thread cannot join itself, hence the comparison of ids.
    if (m_timer.joinable() && m_timer.get_id() != std::this_thread::get_id())
        m_timer.join();

    std::list<std::unique_ptr<QThread>> deliveries;
    {
        std::lock_guard lock(m_deliveriesMutex);
        deliveries.swap(m_deliveries);
    }
    // Ends the wait of an upload in flight; a local write finishes on its own.
    for (const auto& thread : deliveries)
        thread->quit();
    // One deadline for all threads together: if the first takes 1.5 s to end, 0.5 s is left for
    // the rest.
    const QDeadlineTimer deadline(kShutdownWaitMs);
    for (auto& thread : deliveries) {
        // Destroying a running thread aborts the process: let a stuck one go.
        if (!thread->wait(deadline))
            (void)thread.release();
    }
}

bool Analytics::isEnabled() const {
    // Recording counts as on until the setting is stored. It is read anew for each event, so a
    // change needs no restart.
    return UserDefaults::boolean(kEnabledKey).value_or(true);
}

void Analytics::setEnabled(bool enabled) {
    UserDefaults::setValue(kEnabledKey, enabled);
    if (!enabled) {
        std::lock_guard lock(m_mutex);
        // Pending events are discarded, not delivered; the recent list and batches already handed
        // over stay as they are.
        m_buffer.clear();
    }
}

void Analytics::setEndpoint(const QString& endpoint) {
    UserDefaults::setValue(kEndpointKey, trimSpacesAndTabs(endpoint));
    rebuildBackends();
}

void Analytics::rebuildBackends() {
    // The local backend comes first, so a batch is written to disk before an upload can block the
    // delivery thread. The header setting is read only in this method and takes effect with the
    // next rebuild.
    Backends backends{std::make_shared<LocalJSONLBackend>()};
    if (const std::optional<QString> endpoint = UserDefaults::text(kEndpointKey)) {
        const QUrl url(*endpoint, QUrl::StrictMode);
        if (!endpoint->isEmpty() && url.isValid())
            backends << std::make_shared<HTTPBackend>(
                url, uploadHeaders(UserDefaults::text(kHeaderKey)));
    }
    std::lock_guard lock(m_mutex);
    m_backends = std::move(backends);
}

QStringList Analytics::recentSnapshot(int count) const {
    QStringList lines;
    std::lock_guard lock(m_mutex);
    // With 30 events and a `count` of 5 the loop starts at index 25; a larger `count` than there
    // are events starts at 0, and zero or less gives no lines.
    for (qsizetype i = std::max<qsizetype>(0, m_recent.size() - count); i < m_recent.size(); ++i)
        lines << m_recent[i].textLine();
    return lines;
}

QStringList Analytics::recentFromDisk(int count) const {
    if (count <= 0)
        return {};
    QFile file(LocalJSONLBackend::todayURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // Reads the tail of the file only: at 20,000 bytes it starts at 3,616, a shorter file is read
    // from its beginning.
    const qint64 start = std::max<qint64>(0, size - kDiskWindow);
    file.seek(start);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};

    QList<QByteArray> lines = bytes.split('\n');
    lines.removeAll(QByteArray());
    if (lines.size() > count)
        lines.remove(0, lines.size() - count);

    QStringList result;
    for (const QByteArray& line : lines) {
        // Each line is decoded alone: the window may start inside a character, and a
        // line cut there, not UTF-8 or not an event is skipped without losing the rest.
        if (const std::optional<AnalyticsEvent> event = AnalyticsEvent::fromJson(line))
            result << event->textLine();
    }
    return result;
}

QStringList Analytics::backendIds() const {
    QStringList ids;
    std::lock_guard lock(m_mutex);
    for (const auto& backend : m_backends)
        ids << backend->id();
    return ids;
}

QString Analytics::appVersion() {
    const QString version = SystemInfo::appVersion();
    const QString build = SystemInfo::buildNumber();
    return (version.isEmpty() ? QStringLiteral("0") : version) + QLatin1Char('+') +
           (build.isEmpty() ? QStringLiteral("0") : build);
}

// Lower bounds belong to the bucket: 4,999 ms is "1-5s" and 5,000 ms is "5-15s".
QString Analytics::durationBucket(qint64 milliseconds) {
    if (milliseconds < 1'000)
        return QStringLiteral("<1s");
    if (milliseconds < 5'000)
        return QStringLiteral("1-5s");
    if (milliseconds < 15'000)
        return QStringLiteral("5-15s");
    if (milliseconds < 60'000)
        return QStringLiteral("15-60s");
    if (milliseconds < 180'000)
        return QStringLiteral("1-3min");
    return QStringLiteral(">3min");
}

QString Analytics::sizeBucket(qint64 bytes) {
    // Divides by 2^20 without rounding to whole units, so 104,857,600 bytes are exactly 100 and
    // fall into "100MB-1GB".
    const double mebibytes = std::ldexp(double(bytes), -20);
    if (mebibytes < 1)
        return QStringLiteral("<1MB");
    if (mebibytes < 100)
        return QStringLiteral("1-100MB");
    if (mebibytes < 1'024)
        return QStringLiteral("100MB-1GB");
    if (mebibytes < 10'240)
        return QStringLiteral("1-10GB");
    return QStringLiteral(">10GB");
}

Analytics::Properties Analytics::sanitized(const Properties& props) {
    Properties result;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const QString& value = it.value();
        const qsizetype length = TextUnits::characterCount(value);
        // Up to three characters a slash is harmless to keep: "a/b" stays, "a/bc" is dropped
        // together with its key.
        if (length > 3 && value.contains(QLatin1Char('/')))
            continue;
        // A value of 64 characters is kept whole; one of 65 is cut to its first 64.
        if (length < 65)
            result.insert(it.key(), QString(value).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        else
            result.insert(it.key(), TextUnits::leftCharacters(value, 64));
    }
    return result;
}
