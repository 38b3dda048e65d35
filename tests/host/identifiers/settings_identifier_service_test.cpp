/*
 * Checks the settings messages end to end: a request envelope goes into a ServiceStack, and the
 * test compares the exact reply text and the state left in the settings store. Two parameterised
 * suites cover plain exchanges and refused payloads, while separate tests cover the settings file
 * and the two key captures, which need a second thread. A fixture with a real pipe server and
 * client checks what is forwarded to the overlay. Each test builds its own stack, so stored values
 * do not carry over from one to the next.
 */
#include "host/identifiers/settings_identifier_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>

#include "contract/json/json_failure.h"
#include "host/identifiers/invalid_message_error.h"
#include "host/overlay/pipe_name.h"
#include "tests/host/identifiers/service_stack.h"
#include "tests/support/pipe_client.h"
#include "tests/support/wait_until.h"

namespace {

using host_test::Reply;
using host_test::Request;
using host_test::ServiceStack;

// The bindings a fresh store answers with, as plain JSON. They are left unescaped here because
// Reply escapes the whole payload once; escaping them earlier would double it. Member order
// matters, since replies are compared as text.
const std::string kOverlayBind =
    R"({"Action":"overlay","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":false,"Key":53,"MouseKey":null}})";
const std::string kRouteAdvisorBind =
    R"({"Action":"routeAdvisor","Bind":{"IsAlt":true,"IsCtrl":false,"IsShift":false,"Key":49,"MouseKey":null}})";

// One request and its expected outcome. A reply of nullopt means the receiver must answer nothing
// at all, which is not the same as an empty text.
struct Exchange {
    const char* name;
    std::function<void(ServiceStack&)> before;  // the stored state the request meets
    std::string message;
    std::optional<std::string> reply;
    std::function<void(ServiceStack&)> after;  // what the request left in the store
};

void PrintTo(const Exchange& c, std::ostream* os) {
    *os << c.name;
}

class SettingsExchangeTest : public testing::TestWithParam<Exchange> {};

TEST_P(SettingsExchangeTest, AnswersWithTheExactReplyText) {
    ServiceStack stack;
    // The hooks are optional: a std::function made from nullptr tests as false, and calling it
    // unguarded would throw std::bad_function_call.
    if (GetParam().before) GetParam().before(stack);
    EXPECT_EQ(stack.Send(GetParam().message), GetParam().reply);
    if (GetParam().after) GetParam().after(stack);
}

// Puts all four switches on. A fresh store already reports close-to-tray and overlay autorun as
// true, so only dark mode and optimized features really change, and those are the two that tell
// stored values from defaults.
void StoreAllOn(ServiceStack& stack) {
    stack.config.Windows.CloseToTray.SetValue(true);
    stack.config.Windows.DarkMode.SetValue(true);
    stack.config.Windows.AutorunOverlay.SetValue(true);
    stack.config.Windows.OptimizedFeatures.SetValue(true);
}

// Builds the result object nested in the set replies. The message is inserted as it stands, so it
// must hold no quotation mark or backslash. Result(true, false, "Ok") gives
// {"IsSuccess":true,"Value":false,"Message":"Ok"}.
std::string Result(bool isSuccess, bool value, const std::string& message) {
    return R"({"IsSuccess":)" + std::string(isSuccess ? "true" : "false") + R"(,"Value":)" +
           (value ? "true" : "false") + R"(,"Message":")" + message + "\"}";
}

// A null payload must be answered with "Wrong values" and, for the stored switches, the value
// still in the store: SetDarkModeNull starts with all on and expects true, while
// SetOptimizedFeaturesNull starts fresh and expects false. Initialize and unknown actions are
// given text that is not JSON to show that their data is not parsed. Case names become test names,
// so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsExchangeTest,
    testing::Values(
        Exchange{"InitializeFreshStore", nullptr, Request("settings", "initialize", std::nullopt),
                 Reply("settings", "initialize",
                       R"({"IsMtaConfigured":false,"IsHudConfigured":false,"IsCloseToTray":true,)"
                       R"("IsDarkMode":false,"IsAutorunOverlay":true,"IsOptimizedFeatures":false,)"
                       R"("OverlayBind":)" +
                           kOverlayBind + R"(,"RouteAdvisorBind":)" + kRouteAdvisorBind + "}"),
                 nullptr},
        Exchange{"InitializeStoredValues", StoreAllOn,
                 Request("settings", "initialize", "not even json"),
                 Reply("settings", "initialize",
                       R"({"IsMtaConfigured":false,"IsHudConfigured":false,"IsCloseToTray":true,)"
                       R"("IsDarkMode":true,"IsAutorunOverlay":true,"IsOptimizedFeatures":true,)"
                       R"("OverlayBind":)" +
                           kOverlayBind + R"(,"RouteAdvisorBind":)" + kRouteAdvisorBind + "}"),
                 nullptr},
        Exchange{
            "SetMtaConfigurationWithoutGame", nullptr,
            Request("settings", "setmtaconfiguration", std::nullopt),
            Reply("settings", "setmtaconfiguration",
                  R"({"IsMtaConfigured":)" + Result(false, false, "Mta Tarrow not found") + "}"),
            nullptr},
        Exchange{
            "SetHudConfigurationWithoutGame", nullptr,
            Request("settings", "sethudconfiguration", R"({"Value":false})"),
            Reply("settings", "sethudconfiguration",
                  R"({"IsHudConfigured":)" + Result(false, false, "Mta Tarrow not found") + "}"),
            nullptr},
        Exchange{"SetHudConfigurationNull", nullptr,
                 Request("settings", "sethudconfiguration", "null"),
                 Reply("settings", "sethudconfiguration",
                       R"({"IsHudConfigured":)" + Result(false, false, "Wrong values") + "}"),
                 nullptr},
        Exchange{"SetCloseToTray", nullptr,
                 Request("settings", "setclosetotray", R"({"Value":true})"),
                 Reply("settings", "setclosetotray",
                       R"({"IsCloseToTray":)" + Result(true, true, "Ok") + "}"),
                 [](ServiceStack& s) { EXPECT_TRUE(s.config.Windows.CloseToTray.Value()); }},
        Exchange{"SetCloseToTrayNull", StoreAllOn, Request("settings", "setclosetotray", "null"),
                 Reply("settings", "setclosetotray",
                       R"({"IsCloseToTray":)" + Result(false, true, "Wrong values") + "}"),
                 nullptr},
        Exchange{
            "SetDarkMode", nullptr, Request("settings", "setdarkmode", R"({"Value":true})"),
            Reply("settings", "setdarkmode", R"({"IsDarkMode":)" + Result(true, true, "Ok") + "}"),
            [](ServiceStack& s) { EXPECT_TRUE(s.config.Windows.DarkMode.Value()); }},
        Exchange{"SetDarkModeNull", StoreAllOn, Request("settings", "setdarkmode", "null"),
                 Reply("settings", "setdarkmode",
                       R"({"IsDarkMode":)" + Result(false, true, "Wrong values") + "}"),
                 nullptr},
        Exchange{"SetAutorunOverlayOff", StoreAllOn,
                 Request("settings", "setautorunoverlay", R"({"Value":false})"),
                 Reply("settings", "setautorunoverlay",
                       R"({"IsAutorunOverlay":)" + Result(true, false, "Ok") + "}"),
                 [](ServiceStack& s) { EXPECT_FALSE(s.config.Windows.AutorunOverlay.Value()); }},
        Exchange{"SetAutorunOverlayNull", nullptr, Request("settings", "setautorunoverlay", "null"),
                 Reply("settings", "setautorunoverlay",
                       R"({"IsAutorunOverlay":)" + Result(false, true, "Wrong values") + "}"),
                 nullptr},
        // A member the record does not declare is skipped; the absent Value is false.
        Exchange{"SetOptimizedFeaturesWithoutValue", StoreAllOn,
                 Request("settings", "setoptimizedfeatures", R"({"value":true})"),
                 Reply("settings", "setoptimizedfeatures",
                       R"({"IsOptimizedFeatures":)" + Result(true, false, "Ok") + "}"),
                 nullptr},
        Exchange{"SetOptimizedFeaturesNull", nullptr,
                 Request("settings", "setoptimizedfeatures", "null"),
                 Reply("settings", "setoptimizedfeatures",
                       R"({"IsOptimizedFeatures":)" + Result(false, false, "Wrong values") + "}"),
                 nullptr},
        Exchange{"Deconstruct", nullptr, Request("settings", "deconstruct", std::nullopt),
                 std::nullopt, nullptr},
        Exchange{"ActionOfAnotherIdentifierReadsNoData", nullptr,
                 Request("settings", "refresh", "not json"), std::nullopt, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that must fail with an exception instead of a reply. All the cases use setdarkmode, so
// one check of that setting serves them all.
struct Refusal {
    const char* name;
    std::string message;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class SettingsRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(SettingsRefusalTest, FailsAndStoresNothing) {
    ServiceStack stack;
    // Send runs on the test's own thread, so the exception passes straight through to this check.
    // Dark mode is false in a fresh store, so a false value afterwards shows that the refused
    // request did not switch it on. The ValueOfWrongType case matters here: the number 1 must not
    // be taken as true.
    EXPECT_THROW(stack.Send(GetParam().message), std::runtime_error);
    EXPECT_FALSE(stack.config.Windows.DarkMode.Value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRefusalTest,
    testing::Values(Refusal{"NoData", Request("settings", "setdarkmode", std::nullopt)},
                    Refusal{"DataNotJson", Request("settings", "setdarkmode", "true!")},
                    Refusal{"ValueOfWrongType",
                            Request("settings", "setdarkmode", R"({"Value":1})")},
                    Refusal{"DataOfWrongShape", Request("settings", "setdarkmode", "[true]")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsIdentifierServiceTest, AStoredSettingIsWrittenToTheSettingsFile) {
    ServiceStack stack;
    stack.Send(Request("settings", "setdarkmode", R"({"Value":true})"));
    // A second store opened on the same folder while the first is still alive. It can only see
    // true if the setting reached the disk during Send, not when the first store is destroyed.
    shared::AppConfig reread(stack.folder.Path() / "appdata");
    EXPECT_TRUE(reread.Windows.DarkMode.Value());
}

TEST(SettingsIdentifierServiceTest, AnOverlayKeyCaptureCancelledByDeconstructAnswersTheOldBinding) {
    ServiceStack stack;
    // Send does not return until the capture ends, so it needs a thread of its own. The async
    // policy is required: a deferred call would not start before get(), and the wait below would
    // run out.
    auto capture = std::async(std::launch::async, [&] {
        return stack.Send(Request("settings", "setoverlaykey", std::nullopt));
    });
    // Deconstruct must not be sent before the capture has begun, or there would be nothing to
    // cancel. The binder reporting a current action is the sign that it has.
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return stack.keyBinder.CurrentAction().has_value(); }));
    // Cancelling has no reply of its own; its effect shows in the blocked request, which now
    // returns the unchanged binding.
    EXPECT_EQ(stack.Send(Request("settings", "deconstruct", std::nullopt)), std::nullopt);
    EXPECT_EQ(capture.get(),
              Reply("settings", "setoverlaykey", R"({"KeyEvent":)" + kOverlayBind + "}"));
    // This flag is static and so shared by the tests in the process; left set, it would reach
    // beyond this stack.
    EXPECT_FALSE(shared::KeyWorkerAbstract::IsBinding);
}

TEST(SettingsIdentifierServiceTest, ARouteAdvisorKeyIsCapturedInFrontOfTheMainWindowAndStored) {
    ServiceStack stack;
    // The foreground window is set before the capture starts, to the same id that the stack's
    // window callback returns, so the key press counts as made in front of the main window.
    stack.devices.Foreground->Set(host_test::kMainWindow);
    auto capture = std::async(std::launch::async, [&] {
        return stack.Send(Request("settings", "setrouteadvisorkey", std::nullopt));
    });
    // The keys are pressed only once the capture is running.
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return stack.keyBinder.CurrentAction().has_value(); }));
    // Of the two codes held down, 29 shows up in the reply as IsCtrl and 24 as Key.
    stack.devices.Keyboard->SetDown({29, 24});  // Ctrl + O
    const std::string bind =
        R"({"Action":"routeAdvisor","Bind":{"IsAlt":false,"IsCtrl":true,"IsShift":false,"Key":24,"MouseKey":null}})";
    EXPECT_EQ(capture.get(),
              Reply("settings", "setrouteadvisorkey", R"({"KeyEvent":)" + bind + "}"));
    // The reply alone would not prove that the binding was saved, so the store is read as well.
    EXPECT_EQ(stack.config.Binds.RouteAdvisor.Value()->Bind->Key, 24);
}

// The two settings the overlay shows are also sent to it, first, over its pipe.
class SettingsForwardTest : public testing::Test {
protected:
    // The order matters: the server runs and is handed to the stack before the client connects,
    // and the start of the stream is read off so that a test's first ReadLine returns the first
    // forwarded message.
    void SetUp() override {
        server_ = std::make_shared<host::IpcServer>(host::NewPipeName());
        server_->Start();
        stack_.overlayPipe.Set(server_);
        client_ = lumo_test::PipeClient::Connect(server_->PipeName());
        // These three bytes are the UTF-8 byte-order mark. Left unread, they would stand in front
        // of the first line.
        ASSERT_EQ(client_->ReadBytes(3), "\xEF\xBB\xBF");
        // The server takes the client as its writer's target just after the byte-order mark.
        ASSERT_TRUE(test_support::WaitUntil([&] { return server_->SendAsync("ready"); }));
        // Takes the probe line out of the stream, or the tests would read it in place of a
        // forwarded reply.
        ASSERT_EQ(client_->ReadLine(), "ready");
    }
    // Runs even when SetUp fails an assertion, and before the members are destroyed, so the server
    // stops while the client and the stack still exist.
    void TearDown() override { server_->Stop(); }

    ServiceStack stack_;
    std::shared_ptr<host::IpcServer> server_;
    std::unique_ptr<lumo_test::PipeClient> client_;
};

// The forwarded envelope differs from the reply only in its identifier. The second request is
// written in mixed case and must still be recognised, with both envelopes in lower case.
TEST_F(SettingsForwardTest, TheSameReplyGoesToTheOverlayAsAnOverlayEnvelope) {
    const std::string payload = R"({"IsDarkMode":)" + Result(true, true, "Ok") + "}";
    EXPECT_EQ(stack_.Send(Request("settings", "setdarkmode", R"({"Value":true})")),
              Reply("settings", "setdarkmode", payload));
    EXPECT_EQ(client_->ReadLine(), Reply("overlay", "setdarkmode", payload));

    const std::string features = R"({"IsOptimizedFeatures":)" + Result(true, true, "Ok") + "}";
    EXPECT_EQ(stack_.Send(Request("Settings", "SetOptimizedFeatures", R"({"Value":true})")),
              Reply("settings", "setoptimizedfeatures", features));
    EXPECT_EQ(client_->ReadLine(), Reply("overlay", "setoptimizedfeatures", features));
}

TEST_F(SettingsForwardTest, NothingGoesToTheOverlayForARequestWithoutDataOrOtherSettings) {
    stack_.Send(Request("settings", "setdarkmode", "null"));
    stack_.Send(Request("settings", "setclosetotray", R"({"Value":true})"));
    stack_.Send(Request("settings", "setautorunoverlay", R"({"Value":true})"));
    // The three requests have returned by now, so a single wait covers them all. It passes only
    // after the full 200 milliseconds without a line, which keeps the test short but bounds what
    // it can notice.
    EXPECT_EQ(client_->ReadLine(std::chrono::milliseconds(200)), std::nullopt);
}

}  // namespace
