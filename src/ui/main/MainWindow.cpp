/*
 * Fills the window once, in the constructor, with one of two contents. The main form hands the
 * services to a new ContentView and can grow from its minimum size, while the about-only form puts
 * an AboutCard in a vertical scroll area at a fixed size.
 */
#include "ui/main/MainWindow.h"

#include "app/DebugFlags.h"
#include "ui/common/Theme.h"
#include "ui/main/ContentView.h"
#include "ui/settings/AboutCard.h"

#include <QScrollArea>
#include <QVBoxLayout>

MainWindow::MainWindow(Form form, AppServices services, QWidget* parent)
    : QMainWindow(parent), m_form(form) {
    setWindowTitle(QStringLiteral("澄帆盘舟"));
    Theme::setWindowBackground(this);
    if (form == Form::aboutOnly) {
        setCentralWidget(buildAboutOnly());
        setFixedSize(kAboutSize);
        // Returning here leaves m_content null and the services unused.
        return;
    }
    m_content = new ContentView(std::move(services));
    setCentralWidget(m_content);
    setMinimumSize(kMinimumSize);
    resize(kMinimumSize);
}

MainWindow::Form MainWindow::formFromFlags() {
    return DebugFlags::aboutOnly() ? Form::aboutOnly : Form::main;
}

QWidget* MainWindow::buildAboutOnly() {
    m_about = new AboutCard;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kAboutPadding, kAboutPadding, kAboutPadding, kAboutPadding);
    column->addWidget(m_about);
    column->addStretch(1);

    QScrollArea* scroll = Theme::verticalScroll(content);
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    Theme::setWindowBackground(scroll);
    return scroll;
}
