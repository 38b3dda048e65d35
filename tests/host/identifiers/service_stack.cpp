/*
 * Wires a complete set of services around one message receiver and builds the envelope texts that
 * tests exchange with it. A request text goes through Send to the receiver, which holds the six
 * identifier services, and these share one settings store, key binder and configuration service.
 * Request and Reply differ only in how they escape quotation marks inside Data.
 */
#include "tests/host/identifiers/service_stack.h"

#include <utility>

#include "platform/network/http_client.h"

namespace host_test {
namespace {

// Both loggers get this fixed time, so neither depends on the real clock.
constexpr platform::LocalDateTime kNow{2025, 3, 7, 14, 5, 9};

// The payload as a JSON string's content: quotation marks and backslashes escaped.
std::string Quoted(std::string_view text, std::string_view quote) {
    // Only quotation marks and backslashes are escaped, so control characters in the text would
    // yield invalid JSON. With \" as the quote, {"Value":true} becomes {\"Value\":true}.
    std::string quoted;
    for (char c : text) {
        if (c == '"') {
            quoted += quote;
        } else if (c == '\\') {
            quoted += "\\\\";
        } else {
            quoted += c;
        }
    }
    return quoted;
}

}  // namespace

// Members are initialised in the order the header declares them, so folder, config and devices
// must stay ahead of what takes them, and receiver last. The lambdas capture this and read
// installFolder and mainWebView when called, so a test may set either after construction.
ServiceStack::ServiceStack(std::string apiBaseUrl, host::Culture culture)
    : config(folder.Path() / "appdata"),
      keyBinder(config, devices.Foreground),
      configurationLog(std::make_shared<host::Logger<host::AppConfigurationService>>(
          folder.Path() / "program", [] { return kNow; })),
      configuration(configurationLog, config, keyBinder,
                    {[this] { return devices.Keyboard; }, [this] { return devices.Mouse; },
                     [] { return kMainWindow; }},
                    {[this] { return installFolder; }, std::move(apiBaseUrl),
                     [] { return platform::MakeHttpClient(); }}),
      mainController(watcher),
      overlayLog(std::make_shared<host::Logger<host::OverlayIdentifierService>>(
          folder.Path() / "program", [] { return kNow; })),
      layoutService(mainController, configuration),
      appService(configuration),
      settingsService(configuration, overlayPipe),
      editorService(editor),
      overlayService(configuration, editor, worker, overlayLog),
      loginService(flow, [this] { return mainWebView; }),
      receiver(layoutService, appService, settingsService, editorService, overlayService,
               loginService, std::move(culture)) {}

std::string Request(std::string_view identifier, std::string_view action,
                    std::optional<std::string_view> data) {
    std::string text = R"({"Identifier":")" + std::string(identifier) + R"(","Action":")" +
                       std::string(action) + "\"";
    // An absent payload drops the Data member altogether, which is a different request from one
    // whose Data is the text null.
    if (data) text += R"(,"Data":")" + Quoted(*data, "\\\"") + "\"";
    return text + "}";
}

std::string Reply(std::string_view identifier, std::string_view action, std::string_view payload) {
    return R"({"Identifier":")" + std::string(identifier) + R"(","Action":")" +
           std::string(action) + R"(","Data":")" + Quoted(payload, "\\u0022") + "\"}";
}

}  // namespace host_test
