/*
 * Ends the process in order: a quit or a call to stopWork() requests the end, background tasks get
 * a limited time to finish, and the application object is destroyed only if they did.
 */
#include "app/ApplicationEnd.h"

#include "app/BackgroundTasks.h"
#include "app/TerminationSignals.h"
#include "platform/ProcessEnd.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace ApplicationEnd {

void install() {
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application)
        return;
    TerminationSignals::install();
    QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                     &ProcessEnd::requestEnd);
}

bool stopWork(std::chrono::milliseconds limit) {
    ProcessEnd::requestEnd();
    // One bound for the whole end, however often it is asked.
    static const QDeadlineTimer deadline(limit);
    // Once the deadline has passed this asks with 0, which just looks at the pool; a negative
    // value would make QThreadPool wait without limit.
    return BackgroundTasks::idleWithin(
        std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

void end(std::unique_ptr<QCoreApplication> application, int status,
         std::chrono::milliseconds workWait) {
    if (stopWork(workWait))
        application.reset();
    else
        static_cast<void>(application.release());
    ProcessEnd::exitNow(status);
}

} // namespace ApplicationEnd
