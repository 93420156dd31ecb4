#include "app/ApplicationEnd.h"

#include "app/BackgroundTasks.h"
#include "platform/ProcessEnd.h"

namespace ApplicationEnd {

void end(std::unique_ptr<QCoreApplication> application, int status) {
    if (BackgroundTasks::idle())
        application.reset();
    else
        static_cast<void>(application.release());
    ProcessEnd::exitNow(status);
}

} // namespace ApplicationEnd
