#pragma once
// How a program tells Wine's loader where to run a Windows program: the environment variables
// that name a Wine process's prefix and loader, and the loader Wine is run by when none is named
// (looked up in PATH).

namespace platform::linux_detail {

inline constexpr char kPrefixVariable[] = "WINEPREFIX";
inline constexpr char kLoaderVariable[] = "WINELOADER";
inline constexpr char kSystemLoader[] = "wine";

}  // namespace platform::linux_detail
