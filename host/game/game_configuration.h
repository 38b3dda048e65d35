#pragma once
// The game files the settings screen checks and fixes with one click: the three display keys of
// the client's configuration file, and the HUD texture file, which must be the service's. These
// are the application-configuration service's game operations; failures are written to its log
// and answered, never thrown.
//
//   check                  change                       answers
//   GetMtaConfiguration    SetMtaConfiguration          BoolResultDTO {success, check now, text}
//   GetHudConfiguration    SetHudConfiguration(install)
//
// The texts: "Ok"; "Mta Tarrow not found" without an install folder; "Server response error",
// "Server content error" and "Checksum failed" for the HUD download; otherwise the failure's own
// message.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "contract/records/results.h"
#include "contract/records/service_records.h"
#include "platform/network/http_client.h"
#include "shared/services/ilogger.h"

namespace host {

class GameConfiguration {
public:
    struct Dependencies {
        // The game's install folder, read afresh by every operation; nothing when none is
        // registered.
        std::function<std::optional<std::string>()> readInstallFolder;
        // The companion service's API host, such as "https://api.example.com".
        std::string apiBaseUrl;
        // A new HTTP client with default settings; every check and install makes its own.
        std::function<std::unique_ptr<platform::IHttpClient>()> makeHttpClient;
    };

    // Failures are written to `log` at error level.
    GameConfiguration(shared::ILog& log, Dependencies dependencies);

    // Whether the configuration file holds the three keys. False without an install folder, and
    // (logged) when the file cannot be read.
    bool GetMtaConfiguration();
    // Backs the configuration file up and writes the three keys into it.
    contract::BoolResultDTO SetMtaConfiguration();

    // Whether the HUD file matches the checksum the service gives for its own. False without an
    // install folder or HUD file, or when the service does not answer one; logged on errors.
    bool GetHudConfiguration();
    // Installs the service's HUD file (keeping the replaced one as the backup) or restores the
    // backup.
    contract::BoolResultDTO SetHudConfiguration(bool install);

private:
    // What the service answers for its HUD file: whether the status was a success and, if so,
    // the checksum record (none for the JSON literal null). Throws when the request fails or the
    // body is not a checksum record.
    struct HudChecksumReply {
        bool successStatus = false;
        std::shared_ptr<contract::ChecksumDTO> checksum;
    };
    HudChecksumReply RequestHudChecksum();
    // The whole body of `url`; throws for a failure status.
    std::string Download(const std::optional<std::string>& url);
    contract::BoolResultDTO HudFailure(const char* message);
    void LogFailure(const std::exception& error);

    shared::ILog& log_;
    Dependencies deps_;
};

}  // namespace host
