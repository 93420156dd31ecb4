#pragma once

#include "app/AppDelegate.h"

// The application: building it runs the start-up sequence in its fixed order.
class OrvaneApp final {
public:
    // Needs the application object. Installs the delegate, begins the crash
    // session, records "app_launch" and schedules the update check on launch.
    OrvaneApp();
    OrvaneApp(const OrvaneApp&) = delete;
    OrvaneApp& operator=(const OrvaneApp&) = delete;

    AppDelegate& delegate() { return m_delegate; }

private:
    AppDelegate m_delegate;
};
