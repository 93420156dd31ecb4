/*
 * Shows the connection probe: a button that starts it and a body drawn from the wizard state. A
 * click only calls runProbe on the state; the page keeps no results and redraws when probeChanged
 * or fieldsChanged arrives. showProbe picks one of three bodies: a hint before any check, a
 * spinner while waiting for the first, or the rows with a verdict under them once the probe is
 * done. Row and verdict pointers handed out are good only until the next redraw.
 */
#include "ui/wizard/ProbePage.h"

#include "ui/common/Spinner.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"
#include "ui/wizard/EmptyProbeHint.h"
#include "ui/wizard/ProbeRow.h"
#include "ui/wizard/TargetWizardState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ProbePage::ProbePage(TargetWizardState* wizard, QWidget* parent)
    : QWidget(parent), m_wizard(wizard) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);

    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(Theme::label(QStringLiteral("检查这条路通不通"),
                                   Theme::font(15, QFont::DemiBold), Theme::primary()));
    titles->addWidget(Theme::label(
        QStringLiteral("会真的去连一次、建一次目录、读一次剩余空间，全部在本机执行，不传任何文件"),
        Theme::caption(), Theme::secondary()));
    top->addLayout(titles);
    top->addStretch();
    // The caption is left to showProbe, which the constructor calls at its end.
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("probeButton"));
    Theme::setProminent(m_button, QStringLiteral("stethoscope"));
    connect(m_button, &QPushButton::clicked, wizard, &TargetWizardState::runProbe);
    top->addWidget(m_button);
    m_column->addLayout(top);
    // This stretch takes the free height, so the body inserted above it stays close under the
    // header.
    m_column->addStretch();

    connect(wizard, &TargetWizardState::probeChanged, this, &ProbePage::showProbe);
    // The hint is built from the kind and the draft target, so a field change has to redraw the
    // body too.
    connect(wizard, &TargetWizardState::fieldsChanged, this, &ProbePage::showProbe);
    showProbe();
}

// Only the current body is searched, so rows of a replaced body that still await deletion are not
// returned.
QList<ProbeRow*> ProbePage::rows() const {
    return m_body ? m_body->findChildren<ProbeRow*>() : QList<ProbeRow*>();
}

void ProbePage::showProbe() {
    // A running probe is tested first, so a repeated run reads as running even if an earlier one
    // has completed.
    m_button->setText(m_wizard->probing()  ? QStringLiteral("检测中…")
                      : m_wizard->probed() ? QStringLiteral("重新检测")
                                           : QStringLiteral("开始检测"));
    m_button->setEnabled(!m_wizard->probing());

    // The body is small (a handful of checks), so it is rebuilt whole.
    if (m_body) {
        m_column->removeWidget(m_body);
        // Deletion waits for the event loop, so a signal still being delivered from inside the old
        // body does not lose its sender.
        m_body->deleteLater();
    }
    // The label belongs to the body just dropped. Clearing it here keeps verdictLabel from
    // returning a dying widget when the new body has no verdict.
    m_verdict = nullptr;
    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(2);

    const QList<ProbeCheck>& checks = m_wizard->checks();
    // An empty list can mean not started or still waiting; the probing flag tells the two apart.
    if (checks.isEmpty() && !m_wizard->probing()) {
        body->addWidget(new EmptyProbeHint(m_wizard->kind(), m_wizard->draftTarget()));
    } else if (checks.isEmpty()) {
        auto* waiting = new QHBoxLayout;
        waiting->setContentsMargins(0, 10, 0, 10);
        waiting->setSpacing(8);
        waiting->addWidget(new Spinner(16));
        waiting->addWidget(
            Theme::label(QStringLiteral("正在连接…"), Theme::caption(), Theme::secondary()));
        waiting->addStretch();
        body->addLayout(waiting);
    } else {
        for (const ProbeCheck& check : checks)
            body->addWidget(new ProbeRow(check));
        // Rows show up while the probe is still running, but the verdict waits for its end.
        if (m_wizard->probed()) {
            const bool passed = m_wizard->allPassed();
            auto* result = new QHBoxLayout;
            result->setSpacing(10);
            auto* seal =
                passed ? new SymbolView(QStringLiteral("checkmark.seal.fill"), Theme::green(), 20)
                       : new SymbolView(QStringLiteral("exclamationmark.triangle.fill"),
                                        Theme::orange(), 20);
            seal->setObjectName(QStringLiteral("verdictSymbol"));
            result->addWidget(seal);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            // The + binds tighter than the ?:, so the count belongs wholly to the failing text:
            // with 2 failures it reads "有 2 项需要处理".
            m_verdict = Theme::label(passed ? QStringLiteral("这条链路可以直接用")
                                            : QStringLiteral("有 ") +
                                                  QString::number(m_wizard->failureCount()) +
                                                  QStringLiteral(" 项需要处理"),
                                     Theme::font(12, QFont::Medium), Theme::primary());
            m_verdict->setObjectName(QStringLiteral("verdict"));
            texts->addWidget(m_verdict);
            QLabel* summary =
                Theme::label(m_wizard->summaryLine(), Theme::caption(), Theme::secondary());
            summary->setObjectName(QStringLiteral("summary"));
            texts->addWidget(summary);
            result->addLayout(texts);
            result->addStretch();
            auto* card = new Card(result);
            body->addSpacing(12);
            body->addWidget(card);
        }
    }
    // Index 0 is the header and the stretch comes last, so index 1 puts the body between them on
    // every rebuild.
    m_column->insertWidget(1, m_body);
}
