#pragma once
// Our process lister kept running in a Wine prefix, so that a question about the prefix's Windows
// processes costs a few milliseconds instead of the start of a Wine process. One lister runs per
// prefix and Wine loader as the file system names them (a prefix given with a trailing slash or
// through a link, a loader given as "wine" or as its path, is the same); it is started with the
// first question and started again when it has ended. It ends by itself once no program of the
// prefix runs but Wine's own and ours (other listers, the pipe relay), so it never keeps the
// prefix's Wine server up, and at the end of its input, when this process ends.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/linux/wine/process_image.h"

namespace platform::linux_detail {

// Asks the lister `program` of the prefix of `setup` for the list and returns its answer: its
// lines up to and including the closing one ("end", or "error" when the lister could not take
// the processes). Nothing when the lister cannot be started, ends without an answer, or does not
// answer within a few seconds or before `stop` is requested, or when Wine may not be started in
// the prefix (trusted_wine_prefix.h); `whyNot` then says which, in one sentence, and the lister
// is ended. Start it only where Wine's server runs for the prefix:
// elsewhere Wine would set up the prefix first. Safe to call from several threads.
std::optional<std::string> AskResidentLister(const WineSetup& setup,
                                             const std::filesystem::path& program,
                                             std::stop_token stop, std::string& whyNot);

}  // namespace platform::linux_detail
