#pragma once
// Time-outs that an application chooses through its environment. The variables are read once,
// when the library is loaded; a variable that is unset or holds no usable value leaves the
// build's setting (RKSettings.h) in force.
#include <cstdint>
#include <optional>

namespace rk::orb {

// Names of the variables; their values are milliseconds.
inline constexpr char kConnectTimeoutVariable[] = "RavikAPI_ConnectTimeoutMs";
inline constexpr char kCallTimeoutVariable[] = "RavikAPI_CallTimeoutMs";
inline constexpr char kFinalReportTimeoutVariable[] = "RavikAPI_FinalReportTimeoutMs";

// The longest time-out taken from the environment: one day. A longer one is taken as a mistake.
inline constexpr uint32_t kLongestTimeoutSettingMs = 24u * 60 * 60 * 1000;

// A time-out in milliseconds as the text of a variable gives it: decimal digits only, at most
// kLongestTimeoutSettingMs, and 0 (no time-out) only when prmZeroAllowed. Anything else (null,
// empty, a sign, spaces, a unit, a larger number) gives nothing, so that the default stays.
std::optional<uint32_t> parseTimeoutSetting(const char* prmText, bool prmZeroAllowed);
// The same for the variable prmName of the process's environment.
std::optional<uint32_t> timeoutSettingFromEnvironment(const char* prmName, bool prmZeroAllowed);

}  // namespace rk::orb
