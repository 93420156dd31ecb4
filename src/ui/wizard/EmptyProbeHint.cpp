/*
 * Tells the user what a probe will check before it has run. The constructor joins a fixed opening
 * to the ending that checkList picks for the kind, and puts the target's endpoint below. Both are
 * read once, so another kind or target needs a new widget.
 */
#include "ui/wizard/EmptyProbeHint.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/Theme.h"
#include "ui/wizard/WizardLook.h"

#include <QLabel>
#include <QVBoxLayout>

EmptyProbeHint::EmptyProbeHint(BackendKind kind, const ArchiveTarget& target, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* title = new ElidedLabel(QStringLiteral("还没检测"));
    title->setSymbol(QStringLiteral("stethoscope"));
    Theme::setText(title, Theme::font(12, QFont::Medium), Theme::primary());
    column->addWidget(title);

    column->addWidget(WizardLook::wrappingLabel(
        QStringLiteral("点右上角「开始检测」，会依次检查：") + checkList(kind), Theme::font(11),
        Theme::secondary()));

    m_endpoint = new ElidedLabel(target.endpointText());
    m_endpoint->setMaximumLineCount(2);
    Theme::setText(m_endpoint, Theme::font(10, QFont::Normal, Theme::Design::monospaced),
                   Theme::tertiary());
    column->addWidget(m_endpoint);
}

QString EmptyProbeHint::checkList(BackendKind kind) {
    // There is no default label, so compilers can warn about a kind that is not handled. Mac and
    // NAS leave the switch for the shared text below, which also covers a value outside the
    // enumeration.
    switch (kind) {
    case BackendKind::mountedVolume:
        return QStringLiteral("目录是否存在、能不能写入、剩余空间多少，以及网络盘掉线风险");
    case BackendKind::windowsSSH:
        return QStringLiteral(
            "SSH 能否登录、目录能否创建、远端有没有 rsync 或 tar、目标盘剩余空间");
    case BackendKind::macSSH:
    case BackendKind::nasSSH:
        break;
    }
    return QStringLiteral("SSH 能否免密登录、远端有没有 rsync、目录能否创建、剩余空间多少");
}
