#pragma once

#include "app/AppServices.h"

#include <QMainWindow>
#include <QSize>

class AboutCard;
class ContentView;

// The application's one window: the main window, or, in about-only mode, the
// about card alone. The form is chosen once, when the window is made.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    enum class Form { main, aboutOnly };

    explicit MainWindow(Form form = formFromFlags(), AppServices services = AppServices::defaults(),
                        QWidget* parent = nullptr);

    // About-only while DebugFlags::aboutOnly() is on.
    static Form formFromFlags();

    Form form() const { return m_form; }
    // The one that exists in this form; the other is null.
    ContentView* contentView() const { return m_content; }
    AboutCard* aboutCard() const { return m_about; }

    static constexpr QSize kMinimumSize{1000, 680};
    static constexpr QSize kAboutSize{760, 740};
    static constexpr int kAboutPadding = 24;

private:
    QWidget* buildAboutOnly();

    const Form m_form;
    ContentView* m_content = nullptr;
    AboutCard* m_about = nullptr;
};
