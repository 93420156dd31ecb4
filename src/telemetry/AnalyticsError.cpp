/*
 * Gives an upload error its message; the switch leads to one fixed text.
 */
#include "telemetry/AnalyticsError.h"

namespace AnalyticsErrors {

QString localizedDescription(AnalyticsError error) {
    switch (error) {
    case AnalyticsError::badResponse:
        break;
    }
    return QStringLiteral("埋点上报失败");
}

} // namespace AnalyticsErrors
