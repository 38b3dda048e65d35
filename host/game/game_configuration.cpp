/*
 * Answers whether the game's configuration file and HUD file are as required, and changes them on
 * request. Each operation looks up the install folder and builds its own file object. Once a
 * folder is found, a setter ends by running the matching getter, so the second value of its answer
 * is a fresh check, after a failure too. The private helpers let exceptions through, and the
 * public operations log them and turn them into answers.
 */
#include "host/game/game_configuration.h"

#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "contract/json/json.h"
#include "contract/records/checksum.h"
#include "contract/records/service_records.h"
#include "host/game/core_config_file.h"
#include "host/game/hud_texture_file.h"

namespace host {
namespace {

constexpr const char* kOk = "Ok";
constexpr const char* kGameNotFound = "Mta Tarrow not found";
constexpr const char* kServerResponseError = "Server response error";
constexpr const char* kServerContentError = "Server content error";
constexpr const char* kChecksumFailed = "Checksum failed";

constexpr const char* kHudEndpoint = "/api/hud";

bool IsSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// A download answered with a failure status.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

GameConfiguration::GameConfiguration(shared::ILog& log, Dependencies dependencies)
    : log_(log), deps_(std::move(dependencies)) {}

bool GameConfiguration::GetMtaConfiguration() {
    try {
        const std::optional<std::string> folder = deps_.readInstallFolder();
        if (!folder) return false;
        return CoreConfigFile(*folder).HoldsRequiredSettings();
    } catch (const std::exception& error) {
        LogFailure(error);
        return false;
    }
}

contract::BoolResultDTO GameConfiguration::SetMtaConfiguration() {
    try {
        const std::optional<std::string> folder = deps_.readInstallFolder();
        if (!folder) return {false, false, kGameNotFound};
        const CoreConfigFile file(*folder);
        // A backup that throws skips the edit, so the file is not changed without a copy of it.
        file.BackUp();
        // A file without "/mainconfig/settings" is left as it is; the check below tells.
        file.ApplyRequiredSettings();
        // The first value says only that no step threw. A file without the settings element gives
        // {true, false, "Ok"}.
        return {true, GetMtaConfiguration(), kOk};
    } catch (const std::exception& error) {
        LogFailure(error);
        // The getter handles its own exceptions, so it can be called from this handler; a cause
        // that persists is logged a second time there.
        return {false, GetMtaConfiguration(), error.what()};
    }
}

bool GameConfiguration::GetHudConfiguration() {
    try {
        const std::optional<std::string> folder = deps_.readInstallFolder();
        if (!folder) return false;
        const HudTextureFile hud(*folder);
        // The local file is looked at and read before the service is asked, so a missing or
        // unreadable file costs no request.
        if (!hud.Exists()) return false;
        const std::string bytes = hud.Read();
        const HudChecksumReply reply = RequestHudChecksum();
        if (!reply.successStatus || !reply.checksum) return false;
        return contract::ChecksumMatches(*reply.checksum, bytes);
    } catch (const std::exception& error) {
        LogFailure(error);
        return false;
    }
}

contract::BoolResultDTO GameConfiguration::SetHudConfiguration(bool install) {
    try {
        const std::optional<std::string> folder = deps_.readInstallFolder();
        if (!folder) return {false, false, kGameNotFound};
        const HudTextureFile hud(*folder);
        if (install) {
            // Everything is fetched and verified before the disk is touched: a bad status, an
            // empty record, a failed download or a wrong checksum leaves the installed file alone.
            const HudChecksumReply reply = RequestHudChecksum();
            if (!reply.successStatus) return HudFailure(kServerResponseError);
            if (!reply.checksum) return HudFailure(kServerContentError);
            const std::string bytes = Download(reply.checksum->url);
            if (!contract::ChecksumMatches(*reply.checksum, bytes)) {
                return HudFailure(kChecksumFailed);
            }
            hud.Install(bytes);
        } else {
            // Without a backup this does nothing and the answer is still a success. The second
            // value compares the file with the service's, so false is an ordinary result after a
            // restore.
            hud.Restore();
        }
        return {true, GetHudConfiguration(), kOk};
    } catch (const std::exception& error) {
        LogFailure(error);
        return {false, GetHudConfiguration(), error.what()};
    }
}

GameConfiguration::HudChecksumReply GameConfiguration::RequestHudChecksum() {
    const platform::HttpResponse response =
        deps_.makeHttpClient()->Get(deps_.apiBaseUrl + kHudEndpoint);
    // The default reply has a false status and no checksum, and the body of a failed response is
    // not parsed.
    if (!IsSuccessStatus(response.Status)) return {};
    return {true, contract::FromJson<contract::ChecksumDTO>(response.Body)};
}

std::string GameConfiguration::Download(const std::optional<std::string>& url) {
    if (!url) throw DownloadError("The service named no address for the HUD file.");
    platform::HttpResponse response = deps_.makeHttpClient()->Get(*url);
    if (!IsSuccessStatus(response.Status)) {
        throw DownloadError("Response status code does not indicate success: " +
                            std::to_string(response.Status) + ".");
    }
    // A member of a local is not moved implicitly on return; the move spares a copy of the whole
    // body.
    return std::move(response.Body);
}

// Checks the installed file again, with a new request to the service. A rejected download can
// therefore give {false, true, "Checksum failed"} when the file already in place matches.
contract::BoolResultDTO GameConfiguration::HudFailure(const char* message) {
    return {false, GetHudConfiguration(), message};
}

// Takes the error by reference so that typeid names the type that was thrown rather than
// std::exception.
void GameConfiguration::LogFailure(const std::exception& error) {
    // A C++ error carries no stack trace; its type stands in for it.
    log_.LogError(error.what(), typeid(error).name());
}

}  // namespace host
