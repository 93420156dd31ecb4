/*
 * Maps a transport error to a fixed Chinese sentence: the switch handles the codes with a text of
 * their own, a numeric range catches the other proxy errors, and the rest get a general text.
 * Related codes share one sentence.
 */
#include "platform/NetworkErrorText.h"

namespace NetworkErrorText {

QString describe(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::NoError:
        // Success gives a null string, which sets it apart from an unknown error.
        return {};
    case E::ConnectionRefusedError:
        return QStringLiteral("未能连接到服务器。");
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
        return QStringLiteral("网络连接已中断。");
    case E::HostNotFoundError:
        return QStringLiteral("未能找到使用指定主机名的服务器。");
    // A transfer time limit ends its reply as cancelled; nothing else cancels here.
    case E::TimeoutError:
    case E::OperationCanceledError:
        return QStringLiteral("请求超时。");
    case E::SslHandshakeFailedError:
        return QStringLiteral("发生了 SSL 错误，无法建立与该服务器的安全连接。");
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return QStringLiteral("似乎已断开与互联网的连接。");
    case E::TooManyRedirectsError:
        return QStringLiteral("重定向次数过多。");
    case E::InsecureRedirectError:
        return QStringLiteral("服务器把请求转到了不安全的地址。");
    // This code lies inside the proxy range tested after the switch, so without its own case it
    // would get the vaguer proxy text.
    case E::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器要求身份验证。");
    case E::ProtocolUnknownError:
        return QStringLiteral("不支持的 URL。");
    case E::ProtocolFailure:
        return QStringLiteral("服务器返回了无效的响应。");
    default:
        break;
    }
    // Relies on Qt numbering the proxy errors as one block, 101 to 199. A proxy timeout or an
    // unknown proxy host ends here.
    if (error >= E::ProxyConnectionRefusedError && error <= E::UnknownProxyError)
        return QStringLiteral("无法连接到代理服务器。");
    // HTTP-level errors such as ContentNotFoundError also arrive here, having no case above.
    return QStringLiteral("发生了未知网络错误。");
}

} // namespace NetworkErrorText
