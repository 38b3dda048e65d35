#pragma once
// The message receiver: reads a page or overlay message as an envelope and hands it to the
// identifier service its Identifier names, tried in this order after lower-casing under the
// user's culture: "layout", "app", "settings", "editor", "overlay", "login". The Action is
// lower-cased the same way and Data passed on as it came. It builds no reply itself, keeps no
// state between calls and catches nothing.
#include <optional>
#include <string>
#include <string_view>

#include "contract/records/envelope.h"
#include "host/base/imessage_receiver_service.h"
#include "host/identifiers/app_identifier_service.h"
#include "host/identifiers/editor_identifier_service.h"
#include "host/identifiers/layout_identifier_service.h"
#include "host/identifiers/login_identifier_service.h"
#include "host/identifiers/overlay_identifier_service.h"
#include "host/identifiers/settings_identifier_service.h"
#include "host/messages/culture.h"

namespace host {

class MessageReceiverService final : public IMessageReceiverService {
public:
    MessageReceiverService(LayoutIdentifierService& layout, AppIdentifierService& app,
                           SettingsIdentifierService& settings, EditorIdentifierService& editor,
                           OverlayIdentifierService& overlay, LoginIdentifierService& login,
                           Culture culture = Culture::Current());

    // See IMessageReceiverService. An envelope without Identifier, or with a known Identifier
    // and no Action, throws InvalidMessageError; text that is not an envelope's JSON throws
    // contract::JsonError.
    std::optional<std::string> ExecuteMessage(std::string_view message) override;

private:
    // Hands the envelope's lower-cased Action and its Data to `service`.
    template <class IdentifierService>
    std::optional<std::string> Dispatch(IdentifierService& service, const std::string& identifier,
                                        const contract::ReceiverModel& envelope) const;

    LayoutIdentifierService& layout_;
    AppIdentifierService& app_;
    SettingsIdentifierService& settings_;
    EditorIdentifierService& editor_;
    OverlayIdentifierService& overlay_;
    LoginIdentifierService& login_;
    const Culture culture_;
};

}  // namespace host
