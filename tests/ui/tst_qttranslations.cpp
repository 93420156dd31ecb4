/*
 * Checks that the texts Qt itself supplies are Chinese once QtTranslations is installed. textsOf()
 * opens or builds one of four surfaces and collects its texts; the test then looks for certain
 * texts among them and fails on a Latin letter left in one. The file dialogs run their own event
 * loop, so their texts are read by a handler that is set up before the dialog opens and that also
 * closes it.
 */
#include <QApplication>

#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "WidgetTesting.h"

#include "app/AppState.h"
#include "ui/common/DesktopServices.h"
#include "ui/common/QtTranslations.h"
#include "ui/wizard/KindCard.h"
#include "ui/wizard/ParameterPage.h"
#include "ui/wizard/TargetWizardView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <memory>

namespace {

// Used as a data column, which is why it is declared as a meta-type below. Each value has its own
// branch in textsOf().
enum class Surface { folderPicker, saveDialog, standardButtons, textFieldMenu };

// What Qt itself writes on a file dialog: labels, buttons and their tips, the
// file types and the column titles; not the names of folders and files.
QStringList qtTextsOf(QFileDialog* dialog) {
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    // The visibility test leaves out buttons the dialog owns but doesn't show in its present mode.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts << button->text() << button->toolTip();
    // This object name and "treeView" below belong to Qt's own widget dialog. Where they aren't
    // found, that part is skipped.
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
    if (auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView")))
        for (int column = 0; column < view->model()->columnCount(); ++column)
            texts << view->model()->headerData(column, Qt::Horizontal).toString();
    // Buttons without a text or a tip, and columns without a title, give empty strings.
    texts.removeAll(QString());
    return texts;
}

// The handler has to be registered before open() is called, since the dialog holds up the caller
// until it is closed. It fills texts by reference, so the list is ready when open() returns.
QStringList openedDialogTexts(const std::function<void()>& open) {
    QStringList texts;
    WidgetTesting::answerNextDialog<QFileDialog>([&texts](QFileDialog* dialog) {
        texts = qtTextsOf(dialog);
        dialog->reject();
    });
    open();
    return texts;
}

QStringList folderPickerTexts() {
    ScriptedAppServices script;
    AppState state(script.services());
    TargetWizardView view(&state, std::nullopt, nullptr, {});
    view.show();
    QTest::mouseClick(view.findChild<KindCard*>(QStringLiteral("kind-mountedVolume")),
                      Qt::LeftButton);
    QTest::mouseClick(view.primaryButton(), Qt::LeftButton);
    auto* params = qobject_cast<ParameterPage*>(view.page());
    // If the wizard didn't reach this page the list stays empty, and the test then fails on its
    // first expected text.
    if (!params || !params->chooseButton())
        return {};
    return openedDialogTexts(
        [params] { QTest::mouseClick(params->chooseButton(), Qt::LeftButton); });
}

QStringList textsOf(Surface surface) {
    switch (surface) {
    case Surface::folderPicker:
        return folderPickerTexts();
    case Surface::saveDialog:
        return openedDialogTexts([] {
            DesktopServices::defaults().chooseSaveFile(
                nullptr, QStringLiteral("Orvane-诊断-20240501-0800.txt"),
                QStringLiteral("诊断信息不含任何文件内容，只有崩溃栈与操作记录"));
        });
    // The box is never shown, as its buttons have their texts once it is built. Open, Yes, No and
    // Apply aren't among the expected texts but still go through the check for Latin letters.
    case Surface::standardButtons: {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Save | QDialogButtonBox::Open |
                             QDialogButtonBox::Close | QDialogButtonBox::Yes |
                             QDialogButtonBox::No | QDialogButtonBox::Apply);
        QStringList texts;
        for (QAbstractButton* button : box.buttons())
            texts << button->text();
        return texts;
    }
    case Surface::textFieldMenu: {
        QLineEdit field(QStringLiteral("~/Archive"));
        // The caller owns this menu. Declared after the field, it is also destroyed before it.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        return texts;
    }
    }
    return {};
}

// A Latin word left once the mnemonic ("(&S)"), the shortcut after a tab and
// the file pattern are taken away: a text Qt did not translate.
bool hasLatinWord(QString text) {
    // Example: "复制(&C)\tCtrl+C" is cut at the tab to "复制(&C)" and then loses "(&C)", which leaves
    // "复制". "所有文件 (*)" loses its pattern in the same way.
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral(R"(\(&.\)|&|\(\*\))")));
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

Q_DECLARE_METATYPE(Surface)

class TestQtTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Installed before a dialog or button is built, because Qt looks up such texts when it creates
    // them.
    void initTestCase() { QVERIFY(QtTranslations::install(*qApp)); }

    void qtTextsAreChinese_data() {
        QTest::addColumn<Surface>("surface");
        QTest::addColumn<QStringList>("among");
        QTest::newRow("wizard folder picker")
            << Surface::folderPicker
            << QStringList{"查找范围：", "目录：", "取消", "选这个目录", "父目录", "名称"};
        QTest::newRow("diagnostics save dialog")
            << Surface::saveDialog
            << QStringList{"查找范围：", "文件名称(&N)：", "保存(&S)", "取消", "所有文件 (*)"};
        QTest::newRow("standard buttons")
            << Surface::standardButtons << QStringList{"确定", "取消", "保存", "关闭"};
        QTest::newRow("text field menu")
            << Surface::textFieldMenu << QStringList{"复制(&C)\tCtrl+C", "全选\tCtrl+A"};
    }

    void qtTextsAreChinese() {
        QFETCH(Surface, surface);
        QFETCH(QStringList, among);
        const QStringList texts = textsOf(surface);
        // The expected texts are only a part of what a surface shows; the second loop goes over
        // all that were collected.
        for (const QString& text : among)
            QVERIFY2(texts.contains(text), qPrintable(texts.join(QLatin1Char('|'))));
        for (const QString& text : texts)
            QVERIFY2(!hasLatinWord(text), qPrintable(text));
    }
};

ORVANE_TEST_GUI_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
