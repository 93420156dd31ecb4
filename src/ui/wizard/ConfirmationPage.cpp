/*
 * Builds the wizard's closing page from an editable name, a summary card and a fixed safety text.
 * The wizard state holds the values: typing goes to it through setName, and its fieldsChanged and
 * probeChanged signals lead back to showSummary, which writes the name and all summary rows anew.
 * Rows and values are joined by label text alone, as each value label carries its row's label as
 * object name.
 */
#include "ui/wizard/ConfirmationPage.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"
#include "ui/wizard/TargetWizardState.h"
#include "ui/wizard/WizardLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// These strings are captions and lookup keys at once, and their order is the order on screen.
// showSummary must use the same spelling, because it uses the label found without a null check.
const char* const kRowLabels[] = {"主机", "端口", "目录", "传输", "剩余"};

QWidget* summaryRow(const QString& label) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QFont labelFont = Theme::font(10);
    const QFont valueFont = Theme::font(10, QFont::Normal, Theme::Design::monospaced);
    QLabel* title = Theme::label(label, labelFont, Theme::secondary());
    // One width for all captions lines up the values: each starts at 42 + 10 spacing = 52.
    title->setFixedWidth(42);
    auto* value = new ElidedLabel;
    // The key by which value() finds this label again.
    value->setObjectName(label);
    value->setMaximumLineCount(2);
    value->setElideMode(Qt::ElideMiddle);
    Theme::setText(value, valueFont, Theme::primary());
    // The two fonts differ in ascent; the first lines share one baseline.
    const int lift = QFontMetrics(labelFont).ascent() - QFontMetrics(valueFont).ascent();
    auto* titleCell = new QVBoxLayout;
    // At most one of the two top margins is above zero. With ascents of 10 for the caption and 12
    // for the value, lift is -2 and the caption moves down by 2; with 12 and 10 the value moves
    // instead.
    titleCell->setContentsMargins(0, std::max(0, -lift), 0, 0);
    titleCell->addWidget(title);
    // Keeps the caption beside the first line when the value takes two.
    titleCell->addStretch();
    auto* valueCell = new QVBoxLayout;
    valueCell->setContentsMargins(0, std::max(0, lift), 0, 0);
    valueCell->addWidget(value);
    valueCell->addStretch();
    layout->addLayout(titleCell);
    layout->addLayout(valueCell, 1);
    return row;
}

} // namespace

ConfirmationPage::ConfirmationPage(TargetWizardState* wizard, QWidget* parent)
    : QWidget(parent), m_wizard(wizard) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(Theme::label(QStringLiteral("最后确认一下"), Theme::font(15, QFont::DemiBold),
                                   Theme::primary()));

    m_name = new QLineEdit(wizard->name());
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(wizard->defaultName());
    // textEdited reports typing only, not text set by the program, so showSummary can write the
    // name into the field without calling setName again.
    connect(m_name, &QLineEdit::textEdited, wizard, &TargetWizardState::setName);
    column->addWidget(WizardLook::field(QStringLiteral("显示名"), m_name,
                                        QStringLiteral("归档页下拉框里显示这个名字")));

    auto* summary = new QVBoxLayout;
    summary->setSpacing(10);
    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(8);
    // Read once for the symbol and title, which showSummary does not touch.
    const BackendKind kind = wizard->kind();
    kindRow->addWidget(new SymbolView(BackendKinds::symbolName(kind), Theme::accent(), 14));
    kindRow->addWidget(Theme::label(BackendKinds::title(kind), Theme::font(13, QFont::DemiBold),
                                    Theme::primary()));
    kindRow->addStretch();
    auto* passed = new ElidedLabel(QStringLiteral("体检通过"));
    passed->setSymbol(QStringLiteral("checkmark.circle.fill"));
    Theme::setText(passed, Theme::font(10), Theme::green());
    m_passed = passed;
    kindRow->addWidget(m_passed);
    summary->addLayout(kindRow);
    summary->addWidget(Theme::divider());
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    for (const char* label : kRowLabels)
        m_rows->addWidget(summaryRow(QString::fromUtf8(label)));
    summary->addLayout(m_rows);
    column->addWidget(new Card(summary));

    auto* safety = new QVBoxLayout;
    safety->setSpacing(5);
    auto* safetyTitle = new ElidedLabel(QStringLiteral("归档永远只复制，不删本地"));
    safetyTitle->setSymbol(QStringLiteral("lock.shield"));
    Theme::setText(safetyTitle, Theme::font(11, QFont::Medium), Theme::primary());
    safety->addWidget(safetyTitle);
    safety->addWidget(
        WizardLook::wrappingLabel(QStringLiteral("「传完删本地」是个单独勾选项，默认关闭；删除前会"
                                                 "先做大小校验，校验不过不会动本地文件。"),
                                  Theme::font(10), Theme::secondary()));
    column->addWidget(new Card(safety));
    column->addStretch();

    connect(wizard, &TargetWizardState::fieldsChanged, this, &ConfirmationPage::showSummary);
    connect(wizard, &TargetWizardState::probeChanged, this, &ConfirmationPage::showSummary);
    // Comes after the summary card has joined the page's layout: findChild sees only descendants
    // of the page, and the rows are created without a parent.
    showSummary();
}

// Searches the whole widget tree below the page for the exact object name. A label that is not
// among kRowLabels gives null.
ElidedLabel* ConfirmationPage::value(const QString& label) const {
    return findChild<ElidedLabel*>(label);
}

void ConfirmationPage::showSummary() {
    WizardLook::showText(m_name, m_wizard->name());
    m_name->setPlaceholderText(m_wizard->defaultName());
    m_passed->setVisible(m_wizard->allPassed());

    // A mounted volume is reached through a local path, so host and port show a dash instead of
    // what the wizard holds for them.
    const bool mounted = m_wizard->kind() == BackendKind::mountedVolume;
    const QString unset = QStringLiteral("未填");
    // Typed values may be cut; the tooltip tells them whole.
    const auto show = [this](const char* label, const QString& text) {
        ElidedLabel* shown = value(QString::fromUtf8(label));
        shown->setText(text);
        shown->setToolTip(text);
    };
    // The mounted case is tested first, so an empty host counts as "未填" only for kinds that need
    // one.
    show("主机", mounted                      ? QStringLiteral("—（本地挂载）")
                 : m_wizard->host().isEmpty() ? unset
                                              : m_wizard->host());
    show("端口", mounted ? QStringLiteral("—") : m_wizard->port());
    show("目录", m_wizard->path().isEmpty() ? unset : m_wizard->path());
    show("传输", BackendKinds::transportLabel(m_wizard->kind()));
    // Without a free-space text from the wizard the row says "未检测" rather than staying blank.
    show("剩余", m_wizard->freeText().value_or(QStringLiteral("未检测")));
}
