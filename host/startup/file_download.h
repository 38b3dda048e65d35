#pragma once
// A download streamed straight into a file, reporting its progress in whole percent.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/files/walked_folder.h"
#include "platform/network/http_client.h"

namespace host {

// The server answered the download with a status that is not a success.
class DownloadStatusError : public std::runtime_error {
public:
    explicit DownloadStatusError(int status);
    int Status() const { return status_; }

private:
    int status_;
};

// The file is being written by another download of this program.
class FileInUseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kDownloadBufferSize = 81920;

// Downloads `url` with `client` into the file `name` in `folder`. Once the reply's headers have
// arrived with a success status, the file's new version is begun beside it in that folder and
// `onPercent` gets 0; the body is then
// written in pieces of at most 81,920 bytes, each before the next is read, and after each piece
// `onPercent` gets the whole part of (bytes written / announced length × 100), when the reply
// announced its length. The whole body then replaces the file in one step
// (platform::FileReplacement; a link at the name is followed only when it may be). Only one
// download at a time may write a given file.
//
// Throws DownloadStatusError for a status that is not a success, FileInUseError,
// FileOperationError when the file cannot be written, and platform::HttpError. On every failure
// the file is left as it was and nothing of the new version stays behind.
void DownloadToFile(platform::IHttpClient& client, const std::string& url,
                    const platform::WalkedFolder& folder, std::string_view name,
                    const std::function<void(int)>& onPercent);

}  // namespace host
