/*
 * Keeps the installer and the overlay program in step with the service. Both checks take the same
 * path: ask an endpoint for a checksum record, compare the kept file, download over it when it is
 * missing or differs, and verify the result from disk. The installer check then starts the
 * verified file and turns exceptions into a Failed result, while the overlay check lets them reach
 * its caller. The record supplies both the HMAC key and the download address, so nothing can be
 * compared or fetched before the service has answered.
 */
#include "host/startup/update_checks.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "contract/json/json.h"
#include "contract/records/checksum.h"
#include "contract/records/service_records.h"
#include "engine/routes/routes_folder.h"
#include "host/startup/file_checksum.h"
#include "host/startup/file_download.h"
#include "host/startup/http_status_name.h"
#include "platform/files/data_file.h"
#include "platform/files/paths.h"
#include "platform/processes/checked_program.h"

namespace host {

namespace fs = std::filesystem;

namespace {

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

// The extension as the service's other client reads it: from the last "." of the name, empty
// when there is none or the name ends with it.
std::string Extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // "beta.exe" gives ".exe" and "a.tar.gz" gives ".gz", while "beta" and "beta." give the empty
    // text.
    if (dot == std::string::npos || dot + 1 == name.size()) return "";
    return name.substr(dot);
}

// The service's checksum reply for `address`: the status, and the record (null for the JSON
// null). Throws for an unreadable body.
struct ChecksumReply {
    int status = 0;
    std::shared_ptr<contract::ChecksumDTO> checksum;
};

ChecksumReply AskForChecksum(platform::IHttpClient& client, const std::string& address) {
    const auto response = client.Get(address);
    ChecksumReply reply{response.Status, nullptr};
    // The body is parsed only for a success status. With another status the record is null as
    // well, so callers have to test the status first to tell the two cases apart.
    if (IsSuccess(response.Status)) {
        reply.checksum = contract::FromJson<contract::ChecksumDTO>(response.Body);
    }
    return reply;
}

// A reply may carry null for a member the service must send.
const contract::Bytes& KeyOf(const contract::ChecksumDTO& checksum) {
    // In the installer check this ends as a logged failure; from the overlay check it reaches the
    // caller.
    if (!checksum.key) throw std::invalid_argument("The checksum reply holds no key.");
    return *checksum.key;
}

const std::string& UrlOf(const contract::ChecksumDTO& checksum) {
    if (!checksum.url) throw std::invalid_argument("The checksum reply holds no download address.");
    return *checksum.url;
}

// Whether the kept file is the service's: its checksum equals the one sent, case included.
bool KeptFileIsCurrent(const platform::WalkedFolder& folder, const std::string& name,
                       const contract::ChecksumDTO& checksum) {
    // Tested first because a missing file cannot be hashed; false sends the caller on to the
    // download.
    if (folder.KindFollowingLinks(name) == platform::EntryKind::Missing) return false;
    return contract::ChecksumTextMatches(FileHmacSha256Hex(KeyOf(checksum), folder, name),
                                         checksum);
}

// Whether a just-downloaded file is the service's; the case of the hex digits does not matter.
bool DownloadedFileVerifies(const platform::WalkedFolder& folder, const std::string& name,
                            const contract::ChecksumDTO& checksum) {
    // Reads the file again from disk, so what is compared is the content now in place, not the
    // pieces as they arrived.
    return contract::ChecksumTextMatches(FileHmacSha256Hex(KeyOf(checksum), folder, name), checksum,
                                         contract::ChecksumCase::kIgnoreCase);
}

}  // namespace

UpdateChecks::UpdateChecks(Dependencies dependencies) : deps_(std::move(dependencies)) {}

fs::path UpdateChecks::InstallerFile() const {
    return platform::InstallerFile(deps_.localApplicationData);
}

// For the prefix "ru-" and the path "/api/overlay" the address ends in "/api/overlay?region=ru";
// an empty prefix adds no query. The prefix is not escaped, so it must hold only characters that
// may stand in a query.
std::string UpdateChecks::EndpointAddress(const std::string& regionPrefix,
                                          std::string_view path) const {
    std::string address = deps_.webAppAddress(regionPrefix) + std::string(path);
    if (!regionPrefix.empty()) {
        address += "?region=";
        for (char c : regionPrefix) {
            if (c != '-') address.push_back(c);
        }
    }
    return address;
}

UpdateCheckResult UpdateChecks::CheckForUpdates(const std::string& regionPrefix,
                                                IUpdateDisplay& display) {
    // CheckInstaller has no handlers of its own: a failed request, an incomplete record or a file
    // error all arrive here and become one result.
    try {
        return CheckInstaller(regionPrefix, display);
    } catch (const std::exception& failure) {
        deps_.log->LogError(std::string("Update failed: ") + failure.what(), "");
        display.ShowErrorState();
        return UpdateCheckResult::Failed;
    }
}

UpdateCheckResult UpdateChecks::CheckInstaller(const std::string& regionPrefix,
                                               IUpdateDisplay& display) {
    // Done before the request, so the routes folder is made even when the service cannot be
    // reached.
    engine::RoutesFolder::OfUser(deps_.localApplicationData).Create();

    const auto reply =
        AskForChecksum(*deps_.makeClient(), EndpointAddress(regionPrefix, "/api/package/beta"));
    if (!IsSuccess(reply.status)) {
        deps_.log->LogWarning("Update check failed with code: " + HttpStatusName(reply.status));
        display.ShowErrorState();
        return UpdateCheckResult::Failed;
    }
    // A success status with the JSON null in the body gets its own log line. Past this point the
    // record can be dereferenced.
    if (!reply.checksum) {
        deps_.log->LogWarning("Update check failed: dto is missing");
        return UpdateCheckResult::Failed;
    }
    const contract::ChecksumDTO& checksum = *reply.checksum;

    const platform::DataFile installer{deps_.localApplicationData, InstallerFile()};
    // Creates the folders that are still absent, so a first run has a folder to work in. The
    // clean-up, comparison, download and verification all go through this opened folder and the
    // bare file name.
    const platform::WalkedFolder packages =
        installer.OpenFolder(platform::WalkedFolder::Missing::Make);
    const std::string name = installer.Name();
    // The kept installer survives this because its name ends in ".exe"; the comparison below still
    // finds it.
    RemoveStrayPackages(packages);

    if (KeptFileIsCurrent(packages, name, checksum)) {
        deps_.log->LogInformation("Update check finished without update");
        return UpdateCheckResult::Current;
    }

    deps_.log->LogInformation("Update check finished with update");
    // The callback holds `display` by reference, which is enough because the caller's display
    // outlives this call.
    DownloadToFile(*deps_.downloadClient, UrlOf(checksum), packages, name, [&display](int percent) {
        display.SetStatusText("Загрузка обновления " + std::to_string(percent) + "%...");
    });
    // Returning here keeps a file that does not match from being started. It stays on disk, where
    // the next check compares it afresh.
    if (!DownloadedFileVerifies(packages, name, checksum)) {
        deps_.log->LogWarning("Update downloading failed checksum mismatch");
        return UpdateCheckResult::Failed;
    }
    deps_.log->LogInformation("Starting update process");
    const std::vector<std::string> arguments(std::begin(kInstallerArguments),
                                             std::end(kInstallerArguments));
    // What starts is the file just verified: it must lie where nobody else can swap it.
    const platform::CheckedProgram program = platform::CheckProgram(installer.Path);
    if (program.IsWindowsProgram) {
        // Wine is needed only on this branch, so a native installer starts without it. The test
        // comes before the pointer is used.
        if (deps_.wine == nullptr) throw platform::WineMissing("no Wine is known to start it");
        deps_.launcher->StartInWine(deps_.wine->ForGame(std::nullopt), program.Path, arguments,
                                    [] {});
    } else {
        deps_.launcher->Start(program.Path, arguments, [] {});
    }
    // Says that the start call returned without throwing, not that the installer has finished its
    // work.
    return UpdateCheckResult::InstallerStarted;
}

void UpdateChecks::RemoveStrayPackages(const platform::WalkedFolder& packages) const {
    for (const std::string& name : packages.Names()) {
        // Folders are left alone, also those reached through a link.
        if (packages.KindFollowingLinks(name) == platform::EntryKind::Folder) continue;
        // The comparison is exact: "beta.exe" and "old.exe" stay, while "notes.txt", "beta" and
        // "beta.EXE" are removed.
        if (Extension(name) != ".exe") packages.RemoveFile(name);
    }
}

bool UpdateChecks::UpdateOverlay(const std::string& regionPrefix, IUpdateDisplay& display) {
    const auto reply =
        AskForChecksum(*deps_.makeClient(), EndpointAddress(regionPrefix, "/api/overlay"));
    if (!IsSuccess(reply.status)) {
        deps_.log->LogWarning("Overlay check failed with code: " + HttpStatusName(reply.status));
        return false;
    }
    // Without a record there is neither a key nor an address, so the check ends before any file is
    // touched.
    if (!reply.checksum) {
        deps_.log->LogWarning("Overlay check failed: dto is missing");
        return false;
    }
    const contract::ChecksumDTO& checksum = *reply.checksum;

    const platform::DataFile overlay{deps_.localApplicationData, deps_.overlayProgram};
    const platform::WalkedFolder folder = overlay.OpenFolder(platform::WalkedFolder::Missing::Make);
    const std::string name = overlay.Name();
    // Returns before the display is touched, so a current overlay program leaves the loading panel
    // as it was.
    if (KeptFileIsCurrent(folder, name, checksum)) {
        deps_.log->LogInformation("Overlay check finished without update");
        return true;
    }

    // Comes before the download, so the progress line is already asked for when the first
    // percentage arrives.
    display.ShowOverlayDownload();
    deps_.log->LogInformation("Overlay check finished with update");
    // Writes to the progress line, not the status line that the installer check uses: the window's
    // display hides the status while an overlay download is shown.
    DownloadToFile(*deps_.downloadClient, UrlOf(checksum), folder, name, [&display](int percent) {
        display.SetProgressText("Обновление оверлея " + std::to_string(percent) + "%...");
    });
    if (!DownloadedFileVerifies(folder, name, checksum)) {
        deps_.log->LogWarning("Overlay downloading failed checksum mismatch");
        return false;
    }
    // Comes after the verification, which reads the whole file once more, so the panel stays up
    // until the overlay program has been found to match.
    display.RestoreAfterOverlayDownload();
    deps_.log->LogInformation("Overlay downloading finished");
    return true;
}

}  // namespace host
