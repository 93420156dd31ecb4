#pragma once

// The maker's fixed addresses, each defined once.
namespace MakerAddresses {

// Where the update feed and the downloads are published.
inline constexpr char kDistribution[] = "https://dist.orvane.app";

// Where feedback mails go.
inline constexpr char kFeedback[] = "feedback@orvane.app";

} // namespace MakerAddresses
