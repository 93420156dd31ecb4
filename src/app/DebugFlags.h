#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Start-up switches for developers: open the window on a given screen or state.
// Each is read afresh from the command line, then the environment, then the user
// defaults; the first source that has it decides. Any thread may read them.
namespace DebugFlags {

// Where a switch is looked for.
struct Sources {
    QStringList arguments;
    QProcessEnvironment environment;

    // The process's own arguments and environment.
    static Sources current();
};

// "settings" with "--page=settings"; else the value of OV_PAGE, even when empty;
// else the "debugPage" default.
std::optional<QString> page(const Sources& sources = Sources::current());
// "--wizard", OV_WIZARD=1 or the "debugWizard" default.
bool wizard(const Sources& sources = Sources::current());
// "--scroll-bottom", OV_SCROLL_BOTTOM=1 or the "debugScrollBottom" default.
bool scrollBottom(const Sources& sources = Sources::current());
// "--about", OV_ABOUT=1 or the "debugAbout" default: the window shows only the about card.
bool aboutOnly(const Sources& sources = Sources::current());

} // namespace DebugFlags
