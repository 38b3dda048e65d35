#pragma once
// One name for a Wine prefix and loader, however a caller spells them (the prefix of WINEPREFIX
// as given or as Wine's processes show it, the loader as a bare word or a path), for a prefix
// that Wine may be started in. Two callers that ask about the same prefix with the same loader
// file meet under this name.
#include "platform/linux/wine/process_image.h"

namespace platform::linux_detail {

// The prefix as the trusted-prefix rule hands it on (trusted_wine_prefix.h: its path from the
// root without links, the part of it not made yet kept as given), and the loader's canonical
// file, where a bare word is first looked up in PATH as the process launcher does (a loader that
// cannot be found stays as given). Throws WineMissing when Wine may not be started in the prefix.
WineSetup TrustedWineSetup(const WineSetup& setup);

}  // namespace platform::linux_detail
