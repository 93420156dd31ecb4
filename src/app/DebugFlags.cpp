/*
 * Resolves start-up switches from a `Sources` snapshot, falling back to the user defaults. The
 * on/off switches share one lookup, while the page has its own because it yields text.
 */
#include "app/DebugFlags.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>

namespace DebugFlags {

namespace {

bool readSwitch(const Sources& sources, const char* argument, const char* variable,
                const char* key) {
    if (sources.arguments.contains(QLatin1String(argument)))
        return true;
    // Only the exact value "1" counts. Any other value, "0" included, does not switch the flag off
    // but falls through to the user default.
    if (sources.environment.value(QLatin1String(variable)) == QLatin1String("1"))
        return true;
    return UserDefaults::boolean(QLatin1String(key)).value_or(false);
}

} // namespace

Sources Sources::current() {
    // Qt has an argument list only while an application object exists; before that the list is
    // empty and only the other sources count.
    return {QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList(),
            QProcessEnvironment::systemEnvironment()};
}

std::optional<QString> page(const Sources& sources) {
    if (sources.arguments.contains(QLatin1String("--page=settings")))
        return QStringLiteral("settings");
    const QString variable = QStringLiteral("OV_PAGE");
    // Tests for presence, not content, so a variable set to nothing still hides the user default.
    if (sources.environment.contains(variable))
        return sources.environment.value(variable);
    return UserDefaults::text(QStringLiteral("debugPage"));
}

bool wizard(const Sources& sources) {
    return readSwitch(sources, "--wizard", "OV_WIZARD", "debugWizard");
}

bool scrollBottom(const Sources& sources) {
    return readSwitch(sources, "--scroll-bottom", "OV_SCROLL_BOTTOM", "debugScrollBottom");
}

bool aboutOnly(const Sources& sources) {
    return readSwitch(sources, "--about", "OV_ABOUT", "debugAbout");
}

} // namespace DebugFlags
