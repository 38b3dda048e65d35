/*
 * Streams an HTTP body into a file so that the old content stays until the new is whole. The
 * client's progress callback claims the file and begins its replacement, the piece callback
 * appends the body, and later progress calls turn the bytes written into a percentage. Commit
 * comes last, after the status check. A process-wide set of claimed paths keeps two downloads from
 * writing the same file, and leaving the function, also by an exception, gives the claim back.
 */
#include "host/startup/file_download.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "host/game/file_operations.h"
#include "host/startup/http_status_name.h"
#include "platform/files/stored_files.h"

namespace host {

namespace {

// Files that a download is writing now. A file opened for a download is shared with nobody:
// a second download into it fails instead of mixing its bytes in.
class FilesBeingWritten {
public:
    static FilesBeingWritten& Instance() {
        static FilesBeingWritten files;
        return files;
    }

    void Claim(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        // `second` is false when the path is already in the set, which is how a running download
        // is noticed.
        if (!files_.insert(Key(file)).second) {
            throw FileInUseError("The file '" + file.string() +
                                 "' is being written by another download.");
        }
    }

    void Release(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        files_.erase(Key(file));
    }

private:
    // Makes different spellings of one path equal by its text alone: "/a/x/../f" and "/a/f" both
    // become "/a/f".
    static std::filesystem::path Key(const std::filesystem::path& file) {
        return std::filesystem::absolute(file).lexically_normal();
    }

    std::mutex mutex_;
    std::set<std::filesystem::path> files_;
};

class FileClaim {
public:
    // When Claim throws, the object was never constructed and its destructor does not run, so a
    // refused download cannot release the claim that another one holds.
    explicit FileClaim(std::filesystem::path file) : file_(std::move(file)) {
        FilesBeingWritten::Instance().Claim(file_);
    }
    ~FileClaim() { FilesBeingWritten::Instance().Release(file_); }
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

private:
    std::filesystem::path file_;
};

}  // namespace

DownloadStatusError::DownloadStatusError(int status)
    : std::runtime_error("Response status code does not indicate success: " +
                         std::to_string(status) + " (" + HttpStatusName(status) + ")."),
      status_(status) {}

void DownloadToFile(platform::IHttpClient& client, const std::string& url,
                    const platform::WalkedFolder& folder, std::string_view name,
                    const std::function<void(int)>& onPercent) {
    const std::filesystem::path file = folder / name;
    // Declared before `replacement` and so destroyed after it: the claim lasts until the
    // unfinished new file has been dealt with.
    std::optional<FileClaim> claim;
    // The new file, written beside the old one and put in its place once it is whole; it is
    // removed again when the download fails.
    std::optional<platform::FileReplacement> replacement;
    std::int64_t written = 0;
    // Runs one step and turns a platform file error into one that names the target; other
    // exceptions pass through unchanged.
    auto asFileOperation = [&file](auto step) {
        try {
            step();
        } catch (const platform::FileError& error) {
            throw FileOperationError("Could not write file '" + file.string() +
                                     "': " + error.what());
        }
    };

    const int status = client.Download(
        url,
        [&](std::span<const std::uint8_t> piece) {
            asFileOperation([&] {
                // Relies on the client having reported 0 received bytes before the first piece;
                // until then `replacement` is empty.
                replacement->Write(
                    std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
            });
            written += static_cast<std::int64_t>(piece.size());
        },
        [&](std::int64_t received, std::optional<std::int64_t> total) {
            if (received == 0 && !replacement) {
                // The headers are in: only now is the file's replacement begun.
                claim.emplace(file);
                asFileOperation([&] {
                    replacement.emplace(folder, name, platform::NewFilePermissions::Default);
                });
                onPercent(0);
                return;
            }
            if (total) {
                // Counts the bytes handed to the replacement, not `received`. The cast drops the
                // fraction, so 199 of 200 bytes give 99.
                const double share = static_cast<double>(written) / static_cast<double>(*total);
                onPercent(static_cast<int>(share * 100));
            }
        },
        kDownloadBufferSize);
    // Checked before Commit, so the body of an error reply does not take the file's place.
    if (status < 200 || status > 299) throw DownloadStatusError(status);
    if (!replacement) throw FileOperationError("Could not write file '" + file.string() + "'.");
    asFileOperation([&] { replacement->Commit(); });
}

}  // namespace host
