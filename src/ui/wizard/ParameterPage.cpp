/*
 * Lays out one wizard step as a fixed-width form beside the setup guide, reading the kind and the
 * starting values from the wizard state once, while the page is constructed. After that the wizard
 * state holds the truth: what the user types goes to its setters, and its fieldsChanged signal
 * makes the page write the state's values back into the fields. The folder panel takes the same
 * route, handing its result to the state and not to the field. The kind decides which widgets
 * exist, and nothing here rebuilds them, so a page fits only the kind it was made for.
 */
#include "ui/wizard/ParameterPage.h"

#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"
#include "ui/wizard/GuidePanel.h"
#include "ui/wizard/KindPlaceholders.h"
#include "ui/wizard/SetupGuide.h"
#include "ui/wizard/TargetWizardState.h"
#include "ui/wizard/WizardLook.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kFormWidth = 340;

// Makes a field that already holds `text`; the placeholder shows only while the field is empty.
// The object name lets the field be looked up with findChild.
QLineEdit* textField(const QString& name, const QString& placeholder, const QString& text) {
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The folder typed in, or the nearest one above it that exists (the archive
// folder on a disk may not be made yet). Without an absolute path the home
// folder: the panel would otherwise open in the process's working folder.
QString startFolder(const QString& typed) {
    // An empty path, a relative one and one starting with "~" all count as not absolute, so
    // "~/Archive" opens the home folder itself.
    if (!QDir::isAbsolutePath(typed))
        return QDir::homePath();
    // Cleaning resolves ".." and drops a trailing slash, so that each step of the loop below
    // really goes one folder up.
    QString folder = QDir::cleanPath(typed);
    // With "/Volumes/Disk/A/B" typed and only "/Volumes/Disk" present, two steps up end at
    // "/Volumes/Disk". A path naming a plain file ends at the folder holding it.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // The root is its own parent, so this ends the climb when not even the root counts as a
        // folder.
        if (parent == folder)
            return QDir::homePath();
        folder = parent;
    }
    return folder;
}

} // namespace

ParameterPage::ParameterPage(TargetWizardState* wizard, QWidget* parent)
    : QWidget(parent), m_wizard(wizard) {
    const BackendKind kind = wizard->kind();
    const bool mounted = kind == BackendKind::mountedVolume;
    const SetupGuide guide = SetupGuide::guide(kind);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    // Widgets are created without a parent here and in the rows below; they get one, and with it
    // an owner, once their layout belongs to a widget.
    auto* form = new QWidget;
    form->setFixedWidth(kFormWidth);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(8);
    kindRow->addWidget(new SymbolView(BackendKinds::symbolName(kind), Theme::accent(), 14));
    kindRow->addWidget(Theme::label(BackendKinds::title(kind), Theme::font(14, QFont::DemiBold),
                                    Theme::primary()));
    kindRow->addWidget(Theme::label(QStringLiteral("· ") + guide.timeEstimate, Theme::caption(),
                                    Theme::secondary()));
    kindRow->addStretch();
    column->addLayout(kindRow);

    // For a mounted disk both pointers stay null, which showFields() and users of the accessors
    // have to allow for.
    if (!mounted) {
        m_host = textField(QStringLiteral("hostField"),
                           KindPlaceholders::host(kind).value_or(QString()), wizard->host());
        // textEdited fires for the user's typing but not for setText(), so values written by the
        // program do not run back into the setters. The other fields rely on this too.
        connect(m_host, &QLineEdit::textEdited, wizard, &TargetWizardState::setHost);
        column->addWidget(WizardLook::field(QStringLiteral("主机"), m_host,
                                            QStringLiteral("用户名@IP 或 ~/.ssh/config 里的别名")));
        m_port = textField(QStringLiteral("portField"), QStringLiteral("22"), wizard->port());
        connect(m_port, &QLineEdit::textEdited, wizard, &TargetWizardState::setPort);
        column->addWidget(WizardLook::field(QStringLiteral("SSH 端口"), m_port));
    }

    auto* folder = new QVBoxLayout;
    folder->setSpacing(5);
    folder->addWidget(
        Theme::label(mounted ? QStringLiteral("目标目录") : QStringLiteral("目标目录（远端路径）"),
                     Theme::font(11, QFont::Medium), Theme::secondary()));
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    m_path = textField(QStringLiteral("pathField"), KindPlaceholders::path(kind), wizard->path());
    m_path->setFont(Theme::font(11, QFont::Normal, Theme::Design::monospaced));
    connect(m_path, &QLineEdit::textEdited, wizard, &TargetWizardState::setPath);
    pathRow->addWidget(m_path, 1);
    if (mounted) {
        m_choose = Theme::button(QStringLiteral("选择…"), Theme::ControlSize::small);
        m_choose->setObjectName(QStringLiteral("chooseFolder"));
        connect(m_choose, &QPushButton::clicked, this, &ParameterPage::pickDirectory);
        pathRow->addWidget(m_choose);
    }
    folder->addLayout(pathRow);
    folder->addWidget(WizardLook::wrappingLabel(
        mounted ? QStringLiteral("已经挂载到本机的目录，例如 /Volumes/QXShare/Archive")
                : QStringLiteral("路径不存在会自动创建，留 ~ 前缀也行"),
        Theme::font(9), Theme::tertiary()));
    column->addLayout(folder);

    // The default name is only a placeholder: a name left empty stays empty in the wizard state.
    m_name = textField(QStringLiteral("nameField"), wizard->defaultName(), wizard->name());
    connect(m_name, &QLineEdit::textEdited, wizard, &TargetWizardState::setName);
    column->addWidget(WizardLook::field(QStringLiteral("显示名（可留空）"), m_name,
                                        QStringLiteral("在归档页下拉框里显示的名字")));
    m_note = textField(QStringLiteral("noteField"), QString(), wizard->note());
    connect(m_note, &QLineEdit::textEdited, wizard, &TargetWizardState::setNote);
    column->addWidget(WizardLook::field(QStringLiteral("备注（可留空）"), m_note));
    column->addStretch();

    QWidget* headline = WizardLook::symbolText(QStringLiteral("info.circle"), guide.headline,
                                               Theme::font(10), Theme::secondary());
    auto* headlineColumn = new QVBoxLayout;
    headlineColumn->setSpacing(5);
    headlineColumn->addWidget(headline);
    column->addWidget(new Card(headlineColumn));

    row->addWidget(form, 0, Qt::AlignTop);
    row->addWidget(WizardLook::verticalDivider());
    m_guide = new GuidePanel(guide, wizard->host());
    row->addWidget(m_guide, 1, Qt::AlignTop);

    // Connected last because showFields() uses m_path, m_name and m_note unchecked, and these have
    // no initial value before the code above sets them.
    connect(wizard, &TargetWizardState::fieldsChanged, this, &ParameterPage::showFields);
}

void ParameterPage::showFields() {
    if (m_host)
        WizardLook::showText(m_host, m_wizard->host());
    if (m_port)
        WizardLook::showText(m_port, m_wizard->port());
    WizardLook::showText(m_path, m_wizard->path());
    WizardLook::showText(m_name, m_wizard->name());
    WizardLook::showText(m_note, m_wizard->note());
    // Read again on every change, so the suggested name keeps up with what the wizard state now
    // derives.
    m_name->setPlaceholderText(m_wizard->defaultName());
}

// Reached only from the choose button, which exists just for a mounted disk. exec() blocks until
// the panel closes, and cancelling leaves the path as it was.
void ParameterPage::pickDirectory() {
    QFileDialog panel(this);
    panel.setFileMode(QFileDialog::Directory);
    panel.setDirectory(startFolder(m_wizard->path()));
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("选这个目录"));
    panel.setWindowTitle(QStringLiteral("选一个已挂载的网络盘或外接硬盘里的目录"));
    if (panel.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = panel.selectedFiles();
    if (!chosen.isEmpty() && !chosen.first().isEmpty())
        m_wizard->setPath(chosen.first());
}
