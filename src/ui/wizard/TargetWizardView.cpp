/*
 * Builds a fixed-size dialog around a TargetWizardState: a header with step dots, a scroll area
 * for the current page and a footer with the buttons. The back and primary buttons call into the
 * state, and the state's signals come back here: a new step replaces the page through showStep(),
 * while changes of kind, fields or probe only refresh the footer through showFooter(). The state
 * is filled in on the first show event, so a sheet that is built but not shown stays at a blank
 * first step. Pages work on the shared state object, which is why they can be thrown away at a
 * step change.
 */
#include "ui/wizard/TargetWizardView.h"

#include "ui/common/Theme.h"
#include "ui/wizard/ConfirmationPage.h"
#include "ui/wizard/KindPickerPage.h"
#include "ui/wizard/ParameterPage.h"
#include "ui/wizard/ProbePage.h"
#include "ui/wizard/StepDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Indexed by step in the constructor, so there must be a label for each step from 0 to
// TargetWizardState::kLastStep.
const char* const kStepLabels[] = {"方案", "参数", "体检", "启用"};

constexpr int kSidePadding = 22;
constexpr int kBarPadding = 14;

// The first text field in reading order, as the layouts place it. The order of
// the children differs: a field wrapped in a titled block is a grandchild, found
// after a bare field further down.
QLineEdit* firstField(const QLayout& layout) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        // A layout item is a nested layout, a widget or a spacer. For a widget this is null and
        // the search goes on in the widget's own layout; a spacer offers neither and is passed
        // over.
        const QLayout* inner = item->layout();
        if (QWidget* widget = item->widget()) {
            // A hidden widget is skipped with everything in it. The test is isHidden() and not
            // isVisible(), because the search also runs from the constructor, when nothing is
            // visible yet.
            if (widget->isHidden())
                continue;
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                return edit;
            inner = widget->layout();
        }
        if (QLineEdit* found = inner ? firstField(*inner) : nullptr)
            return found;
    }
    return nullptr;
}

} // namespace

TargetWizardView::TargetWizardView(AppState* state, std::optional<ArchiveTarget> existing,
                                   QWidget* parent, TargetWizardState::Prober prober)
    : QDialog(parent),
      m_wizard(new TargetWizardState(state, std::move(existing), std::move(prober), this)) {
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kSidePadding, kBarPadding, kSidePadding, kBarPadding);
    header->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = Theme::label(
        m_wizard->existing() ? QStringLiteral("编辑存储目标") : QStringLiteral("添加存储目标"),
        Theme::font(17, QFont::DemiBold, Theme::Design::rounded), Theme::primary());
    setWindowTitle(m_title->text());
    titles->addWidget(m_title);
    titles->addWidget(Theme::label(
        QStringLiteral("局域网里的另一台电脑、一台 NAS、或者已经挂好的网络盘，都能当第二块硬盘"),
        Theme::caption(), Theme::secondary()));
    header->addLayout(titles);
    header->addStretch();
    auto* dots = new QHBoxLayout;
    dots->setSpacing(6);
    // The bound is inclusive: kLastStep is 3, which makes four dots for steps 0 to 3.
    for (int i = 0; i <= TargetWizardState::kLastStep; ++i) {
        auto* dot = new StepDot(i, QString::fromUtf8(kStepLabels[i]));
        m_dots << dot;
        dots->addWidget(dot);
    }
    header->addLayout(dots);
    column->addLayout(header);
    column->addWidget(Theme::divider());

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the window colour set on the dialog show through behind the page.
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    column->addWidget(Theme::divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(kSidePadding, kBarPadding, kSidePadding, kBarPadding);
    footer->setSpacing(10);
    m_back = new QPushButton(QStringLiteral("上一步"));
    m_back->setObjectName(QStringLiteral("back"));
    Theme::setDefaultStyle(m_back, QStringLiteral("chevron.left"));
    connect(m_back, &QPushButton::clicked, m_wizard, &TargetWizardState::goBack);
    footer->addWidget(m_back);
    footer->addStretch();
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    Theme::setDefaultStyle(m_cancel);
    // Escape rejects the dialog as well.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_primary = new QPushButton;
    m_primary->setObjectName(QStringLiteral("primary"));
    Theme::setProminent(m_primary);
    m_primary->setMinimumWidth(64);
    // Return in any field presses it, while it is enabled.
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, m_wizard, &TargetWizardState::advance);
    footer->addWidget(m_primary);
    column->addLayout(footer);

    connect(m_wizard, &TargetWizardState::stepChanged, this, &TargetWizardView::showStep);
    // Typing refreshes only the footer. Rebuilding the page at a keystroke would throw away the
    // field being typed in.
    connect(m_wizard, &TargetWizardState::kindChanged, this, &TargetWizardView::showFooter);
    connect(m_wizard, &TargetWizardState::fieldsChanged, this, &TargetWizardView::showFooter);
    connect(m_wizard, &TargetWizardState::probeChanged, this, &TargetWizardView::showFooter);
    // A save closes with accept(), while Cancel and Escape reject, so the dialog's result tells
    // the two apart.
    connect(m_wizard, &TargetWizardState::dismissRequested, this, &QDialog::accept);
    // Gives the dialog its first page and the footer its texts, so that page() is not null even
    // before the sheet is shown.
    showStep();
}

TargetWizardView* TargetWizardView::present(QWidget* parent, AppState* state,
                                            std::optional<ArchiveTarget> existing) {
    auto* sheet = new TargetWizardView(state, std::move(existing), parent);
    // open() returns at once, so nobody is left to delete the sheet after it. The returned pointer
    // must not be used once the sheet has closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void TargetWizardView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event. Without the flag, prepare()
    // would then overwrite what was typed with the stored target.
    if (m_prepared)
        return;
    m_prepared = true;
    m_wizard->prepare();
    // The fields may have been filled in, and the step moved, before any page saw it.
    showStep();
}

void TargetWizardView::showStep() {
    const int step = m_wizard->step();
    for (StepDot* dot : m_dots)
        dot->setCurrentStep(step);

    QWidget* page = nullptr;
    switch (step) {
    case 0:
        page = new KindPickerPage(m_wizard);
        break;
    case 1:
        page = new ParameterPage(m_wizard);
        break;
    case 2:
        page = new ProbePage(m_wizard);
        break;
    default:
        page = new ConfirmationPage(m_wizard);
        break;
    }
    auto* padded = new QWidget;
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(kSidePadding, kSidePadding, kSidePadding, kSidePadding);
    layout->addWidget(page);
    // setWidget() would delete the old page at once, and the step change may have been raised by a
    // widget on that page. Taking the page out first and using deleteLater() keeps it alive until
    // control is back in the event loop.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    // The layout has to be on the widget before this call, or its contents do not show.
    m_scroll->setWidget(padded);
    m_page = page;
    showFooter();
    // Comes last, when the page sits in the dialog. A page without a text field leaves the focus
    // as it is.
    if (QLineEdit* first = firstField(*padded->layout()))
        first->setFocus();
}

// Reads all values from the state and keeps none here, so it can run after whichever signal, in
// any order. A disabled primary button also stops Return from advancing.
void TargetWizardView::showFooter() {
    m_back->setVisible(m_wizard->step() >= 1);
    m_primary->setText(m_wizard->nextTitle());
    m_primary->setEnabled(m_wizard->canAdvance());
}
