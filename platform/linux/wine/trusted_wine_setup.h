#pragma once
// One name for a Wine prefix and loader, however a caller spells them: the prefix of WINEPREFIX
// as given or as Wine's processes show it, the loader as a bare word or a path. Two callers that
// ask about the same prefix with the same loader file meet under this name.
#include "platform/linux/wine/process_image.h"

namespace platform::linux_detail {

// The prefix's canonical folder (relative to the working folder when relative; trailing
// separators, "." and "..", and links resolved; the part of it not made yet kept in lexically
// normal form), and the loader's canonical file, where a bare word is first looked up in PATH as
// the process launcher does. A loader that cannot be found stays as given.
WineSetup CanonicalWineSetup(const WineSetup& setup);

}  // namespace platform::linux_detail
