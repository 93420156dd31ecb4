#pragma once

class QCoreApplication;

// Qt's own texts (the file dialogs, the standard buttons, the context menus of
// text fields) in Chinese, as every text of the application is.
namespace QtTranslations {

// Installs Qt's Chinese translations on `app`; false, with a developer log line,
// when they are not installed on this system (Qt's texts then stay English).
bool install(QCoreApplication& app);

} // namespace QtTranslations
