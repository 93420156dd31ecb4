#include "ui/common/QtTranslations.h"

#include "platform/DevLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslations {

bool install(QCoreApplication& app) {
    // The interface is Chinese whatever the system's language is, so the
    // language is named here and not taken from the locale.
    const QString name = QStringLiteral("qtbase_zh_CN");
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        DevLog::write(QStringLiteral("Qt translations not loaded: ") + folder + QLatin1Char('/') +
                      name + QStringLiteral(".qm"));
        return false;
    }
    return true;
}

} // namespace QtTranslations
