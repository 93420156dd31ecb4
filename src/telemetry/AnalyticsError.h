#pragma once

#include <QString>

// Why an upload failed when the transport itself worked.
enum class AnalyticsError { badResponse };

namespace AnalyticsErrors {

QString localizedDescription(AnalyticsError error);

} // namespace AnalyticsErrors
