/*
 * Holds the setup instructions for the four kinds of target as fixed texts. SetupGuide::guide
 * picks a builder by kind, and the builder fills in a headline, a time estimate, prerequisites,
 * steps and cautions. Each step passes through one helper that attaches an optional command and
 * the place where it is carried out. Nothing is kept between calls, so callers own the guide they
 * receive and can change it without affecting others.
 */
#include "ui/wizard/SetupGuide.h"

// The texts below hold backslashes and quotes of their own, so they are raw
// literals; this file must stay free of Q_OBJECT (moc cannot read raw literals).

namespace {

// A command of nullopt marks a step done by hand, such as one in a settings page.
SetupStep step(const QString& title, const QString& detail, std::optional<QString> command,
               StepLocation location) {
    // The id is filled by its default initialiser here. Since the defaulted comparison includes
    // it, two guides built separately for the same kind do not compare equal.
    SetupStep s;
    s.title = title;
    s.detail = detail;
    s.command = std::move(command);
    s.location = location;
    return s;
}

// The sample user and address in the commands are the same as in the Mac host placeholder of
// KindPlaceholders; change them together, so that guide and field show one example.
SetupGuide macGuide() {
    SetupGuide g;
    g.kind = BackendKind::macSSH;
    g.headline = QStringLiteral(
        "把另一台 Mac 变成你的第二块硬盘。走 SSH 免密 + rsync，不装任何东西，也不动系统共享设置。");
    g.timeEstimate = QStringLiteral("约 3 分钟");
    g.prerequisites = {
        QStringLiteral("两台机器在同一个局域网（或有 Tailscale 之类的虚拟内网）"),
        QStringLiteral("目标 Mac 已开机，且知道它的用户名"),
        QStringLiteral("目标 Mac 的磁盘剩余空间足够放下要归档的内容"),
    };
    // The order matters: ssh-copy-id in step 4 needs Remote Login from step 1 and the key from
    // step 3. In step 3 the || runs ssh-keygen only when ls finds no public key, so an existing
    // key is kept. In step 5 the && prints ok only after the folder was made, which makes that
    // word the proof that both the login and mkdir worked.
    g.steps = {
        step(QStringLiteral("1. 打开目标 Mac 的「远程登录」"),
             QStringLiteral("系统设置 → 通用 → 共享 → 打开「远程登录」。也可以用命令打开。"),
             QStringLiteral("sudo systemsetup -setremotelogin on"), StepLocation::target),
        step(
            QStringLiteral("2. 拿到它的局域网 IP，并建议固定下来"),
            QStringLiteral("记下 inet 那一行的地址，例如 192.168.10.50。之后在路由器里给它绑定静态 "
                           "IP，避免换地址导致归档失败。"),
            QStringLiteral("ipconfig getifaddr en0"), StepLocation::target),
        step(QStringLiteral("3. 确认这台 Mac 已有 SSH 密钥"),
             QStringLiteral("没有就生成一把（一路回车即可，不设密码短语也行）。已有就跳过。"),
             QStringLiteral(R"txt(ls ~/.ssh/id_ed25519.pub || ssh-keygen -t ed25519 -N "")txt"),
             StepLocation::thisMac),
        step(QStringLiteral("4. 把公钥装到目标 Mac"),
             QStringLiteral(
                 "把 kerro 换成目标机的用户名。执行后会要求输一次目标机密码，之后就能免密了。"),
             QStringLiteral("ssh-copy-id kerro@192.168.10.50"), StepLocation::thisMac),
        step(QStringLiteral("5. 建归档目录并验证免密"),
             QStringLiteral(
                 "目录名随意，后面在软件里要填同一个路径。能直接打印 ok 就说明免密通了。"),
             QStringLiteral("ssh kerro@192.168.10.50 'mkdir -p ~/Archive && echo ok'"),
             StepLocation::thisMac),
        step(QStringLiteral("6. 让目标 Mac 不要睡眠"),
             QStringLiteral("否则传到一半机器睡了，连接就断。插着电源的台式/常开机器最合适。"),
             QStringLiteral("sudo pmset -a sleep 0 disksleep 0"), StepLocation::target),
    };
    // The first caution is about the folder field of the parameter page: a bare ~ means the home
    // directory itself, so the text asks for a subfolder.
    g.cautions = {
        QStringLiteral("目标目录留空或写成 ~ 会落到用户主目录，建议明确写 ~/Archive 这类子目录"),
        QStringLiteral(
            "换网络（比如从家里到公司）后 IP 会变，必须重新填地址，或改用 Tailscale 主机名"),
    };
    return g;
}

// The commands marked for the target are meant for PowerShell on the Windows machine, several of
// them in an administrator session, which is why the prerequisites ask for those rights.
SetupGuide windowsGuide() {
    SetupGuide g;
    g.kind = BackendKind::windowsSSH;
    g.headline = QStringLiteral("Windows 10/11 自带 OpenSSH 服务器，开起来就能当存储端。没有 rsync "
                                "时自动改用 tar 管道传输。");
    g.timeEstimate = QStringLiteral("约 6 分钟");
    g.prerequisites = {
        QStringLiteral("Windows 10 1803 以上或 Windows 11"),
        QStringLiteral("有管理员权限（装 OpenSSH 服务和改防火墙需要）"),
        QStringLiteral("目标磁盘有足够空间，建议放在 D: 这类数据盘，不要放 C:"),
    };
    // The steps refer to each other by number: step 3 sends the reader back to step 2, and step 4
    // builds on the result of step 3. The numbers are typed into the titles and details, so
    // inserting or moving a step means correcting both. Texts with Windows paths must stay raw
    // literals: in an ordinary one, the \U of C:\Users would start a Unicode escape and fail to
    // compile, and each \" in the key command would lose its backslash.
    g.steps = {
        step(QStringLiteral("1. 安装 OpenSSH 服务器"),
             QStringLiteral("设置 → 系统 → 可选功能 → 添加功能 → 搜「OpenSSH 服务器」→ "
                            "安装。或者用管理员 PowerShell 一条命令装。"),
             QStringLiteral("Add-WindowsCapability -Online -Name OpenSSH.Server~~~~0.0.1.0"),
             StepLocation::target),
        step(QStringLiteral("2. 启动 sshd 并设为开机自启"),
             QStringLiteral(
                 "管理员 PowerShell 执行。装完默认是手动启动，不自启的话重启电脑就连不上了。"),
             QStringLiteral("Start-Service sshd; Set-Service -Name sshd -StartupType Automatic"),
             StepLocation::target),
        step(QStringLiteral("3. 确认 22 端口在监听"),
             QStringLiteral("有输出说明服务起来了。没有输出就回到第 2 步看服务状态。"),
             QStringLiteral("Get-NetTCPConnection -LocalPort 22 -State Listen"),
             StepLocation::target),
        step(QStringLiteral("4. 防火墙放行（通常安装时已自动加）"),
             QStringLiteral("如果第 3 步正常但外面还是连不上，多半是被防火墙拦了，补这条规则。"),
             QStringLiteral("New-NetFirewallRule -Name sshd -DisplayName 'OpenSSH Server' -Enabled "
                            "True -Direction Inbound -Protocol TCP -Action Allow -LocalPort 22"),
             StepLocation::target),
        step(
            QStringLiteral("5. 装上这台 Mac 的公钥"),
            QStringLiteral(
                R"txt(普通账户放在 C:\Users\<用户名>\.ssh\authorized_keys；管理员账户必须放在 C:\ProgramData\ssh\administrators_authorized_keys，否则一律拒绝登录。)txt"),
            QStringLiteral(
                R"txt(type $env:USERPROFILE\.ssh\id_ed25519.pub | ssh kerro@192.168.10.60 "powershell -c \"Add-Content -Path \$env:USERPROFILE\.ssh\authorized_keys -Value ([Console]::In.ReadToEnd())\"")txt"),
            StepLocation::thisMac),
        step(QStringLiteral("6. 建归档目录"),
             QStringLiteral(
                 R"txt(路径用反斜杠。软件里也填这个路径，注意别写成 C:\Archive 占系统盘。)txt"),
             QStringLiteral(R"txt(mkdir D:\Archive)txt"), StepLocation::target),
        step(QStringLiteral("7. 关掉睡眠，避免传输中断"),
             QStringLiteral("管理员 PowerShell。屏幕可以关，睡眠要关。"),
             QStringLiteral("powercfg /change standby-timeout-ac 0"), StepLocation::target),
    };
    // The first caution describes how the app itself transfers files: a tar pipe when rsync is
    // absent, with a file count in place of a percentage. It has to follow any change to that
    // behaviour.
    g.cautions = {
        QStringLiteral(
            "Windows 上没有 rsync 时用 tar 管道，没有百分比进度，只显示已传文件数，这是正常的"),
        QStringLiteral("路径一定要用反斜杠，且盘符必须真实存在，否则会在 SSH 里静默失败"),
        QStringLiteral("管理员账户的 authorized_keys 路径和普通账户不同，这是最常见的登录失败原因"),
    };
    return g;
}

// Most of this work is done in the NAS's own web pages, so four of the six steps carry no command.
// The sample account, address and folder match the NAS texts in KindPlaceholders.
SetupGuide nasGuide() {
    SetupGuide g;
    g.kind = BackendKind::nasSSH;
    g.headline = QStringLiteral("群晖、威联通、TrueNAS 都自带 rsync，是最省心的归档端：24 "
                                "小时开机、容量大、不占你的电脑。");
    g.timeEstimate = QStringLiteral("约 5 分钟");
    g.prerequisites = {
        QStringLiteral("NAS 已接入同一局域网，知道它的 IP 和拥有读写权限的账户"),
        QStringLiteral("已在 NAS 上建好共享文件夹（如 Archive）"),
        QStringLiteral("NAS 支持 SSH（群晖 DSM、威联通 QTS、TrueNAS 都支持）"),
    };
    // Step 5 depends on the earlier ones: it logs in with the key from step 4 and writes to the
    // folder from step 2. Its remote commands are joined by &&, so ok appears only if rsync was
    // found and a test file could be created and removed again; a read-only account stops at
    // touch. Step 6 takes place on the router, which is neither the target nor this Mac, hence
    // StepLocation::any.
    g.steps = {
        step(QStringLiteral("1. 开启 SSH"),
             QStringLiteral("群晖：控制面板 → 终端机和 SNMP → 勾选「启动 SSH "
                            "功能」。威联通：控制面板 → 网络和文件服务 → Telnet/SSH → 允许 SSH "
                            "连接。TrueNAS：服务 → SSH → 启动并勾选开机自启。"),
             std::nullopt, StepLocation::target),
        step(QStringLiteral("2. 建共享文件夹，确认路径"),
             QStringLiteral("群晖通常是 /volume1/Archive，威联通是 /share/Archive。在 File Station "
                            "里右键属性就能看到真实路径，直接照抄。"),
             std::nullopt, StepLocation::target),
        step(QStringLiteral("3. 确认账户有读写权限"),
             QStringLiteral("控制面板 → 共享文件夹 → 选中文件夹 → 编辑 → "
                            "权限，给这个账户「读写」。只读会传不进去。"),
             std::nullopt, StepLocation::target),
        step(QStringLiteral("4. 装公钥（群晖要先启用用户主目录）"),
             QStringLiteral("群晖需要在 控制面板 → 用户与群组 → 高级 → 启用用户主目录，否则 ~/.ssh "
                            "不存在。装完把权限收一下，否则 sshd 会拒绝使用这个密钥。"),
             QStringLiteral("ssh-copy-id admin@192.168.10.20 && ssh admin@192.168.10.20 'chmod 700 "
                            "~/.ssh && chmod 600 ~/.ssh/authorized_keys'"),
             StepLocation::thisMac),
        step(
            QStringLiteral("5. 验证 rsync 存在且目录可写"),
            QStringLiteral("两条命令都返回正常就可以直接填进软件了。"),
            QStringLiteral("ssh admin@192.168.10.20 'command -v rsync && touch "
                           "/volume1/Archive/.ov-test && rm /volume1/Archive/.ov-test && echo ok'"),
            StepLocation::thisMac),
        step(QStringLiteral("6. 建议在路由器绑定静态 IP"),
             QStringLiteral("NAS 的 IP 一般不会变，但 DHCP 租约到期后有可能。绑定一下最稳妥。"),
             std::nullopt, StepLocation::any),
    };
    // The last caution matters because the sample path is a /volume1 one, which does not fit
    // TrueNAS.
    g.cautions = {
        QStringLiteral("群晖默认禁止 root 登录，用你自己的管理员账户，不要用 root"),
        QStringLiteral("威联通的 SSH 端口默认也是 22，若改过记得在软件里填对应端口"),
        QStringLiteral("TrueNAS 的共享目录在 /mnt/<池名>/<数据集名>，不是 /volume1"),
    };
    return g;
}

// No second machine is set up here, so every step is marked thisMac, even the one that connects to
// a server.
SetupGuide mountedGuide() {
    SetupGuide g;
    g.kind = BackendKind::mountedVolume;
    g.headline = QStringLiteral(
        "把已经挂到 Finder 里的网络盘、或者插着的外接硬盘当成归档目标。不用配 SSH，选个目录就行。");
    g.timeEstimate = QStringLiteral("约 1 分钟");
    g.prerequisites = {
        QStringLiteral("网络盘已挂载（Finder 侧边栏能看到），或外接硬盘已插上"),
        QStringLiteral("该目录可写"),
    };
    // The share must be mounted before its path can be looked up and chosen. The sample folder in
    // step 3 is the one KindPlaceholders::path gives for a mounted disk. Step 4 matters after a
    // restart: without the mount, the path saved for the target no longer exists.
    g.steps = {
        step(QStringLiteral("1. 挂载网络盘"),
             QStringLiteral("Finder 里按 ⌘K，输入 smb://192.168.10.20 或 "
                            "smb://nas.local，选一个共享并连接。挂上后出现在 /Volumes 下。"),
             QStringLiteral("open 'smb://nas.local'"), StepLocation::thisMac),
        step(QStringLiteral("2. 确认挂载路径"),
             QStringLiteral("Finder 里把文件夹拖进终端就能看到完整路径，一般是 /Volumes/共享名。"),
             QStringLiteral("ls /Volumes"), StepLocation::thisMac),
        step(QStringLiteral("3. 在软件里点「选择目录」"),
             QStringLiteral(
                 "选到具体子目录（如 /Volumes/QXShare/Archive），不要直接选 /Volumes 根。"),
             std::nullopt, StepLocation::thisMac),
        step(QStringLiteral("4. 建议设置开机自动挂载"),
             QStringLiteral("系统设置 → 通用 → 登录项与扩展，把网络盘加进去，或者让 Finder "
                            "记住这个服务器。否则重启后路径会消失，归档会失败。"),
             std::nullopt, StepLocation::thisMac),
    };
    // The remarks on resuming and on permissions describe the app's own copying, so they need
    // checking whenever that changes.
    g.cautions = {
        QStringLiteral(
            "网络盘睡着、Wi-Fi 换网、路由器重启都会导致挂载点消失，传输中途断开不会自动续传"),
        QStringLiteral("跨文件系统复制会丢掉权限位和部分扩展属性，本方案已自动关闭权限保留"),
        QStringLiteral(
            "超过几十 G 的批量归档，优先用 SSH 方案（Mac / NAS / Windows），稳定性差别很大"),
    };
    return g;
}

} // namespace

// The Mac kind leaves the switch and is served by the last return, which also answers a value
// outside the enum, so the result is never an empty guide. With no default label, compilers that
// check enum switches can point out a kind added later.
SetupGuide SetupGuide::guide(BackendKind kind) {
    switch (kind) {
    case BackendKind::windowsSSH:
        return windowsGuide();
    case BackendKind::nasSSH:
        return nasGuide();
    case BackendKind::mountedVolume:
        return mountedGuide();
    case BackendKind::macSSH:
        break;
    }
    return macGuide();
}
