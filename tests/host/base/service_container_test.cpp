/*
 * Checks how the container makes, shares and names services. Factories receive the container and
 * fetch their own dependencies from it, which is how constructor injection works here. The small
 * types below differ in how they state a name: through a SystemTypeName overload, through a
 * kLogCategory member, or not at all. The error for an unregistered type shows which of these was
 * used.
 */
#include "host/base/service_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "engine/following/iroute_worker.h"
#include "engine/routes/iroute_editor_service.h"
#include "host/base/imessage_receiver_service.h"
#include "host/login/iauthorization_flow_service.h"
#include "host/window/imain_controller.h"
#include "shared/services/iapp_configuration_service.h"

namespace host {
namespace {

struct Settings {};
struct IGreeter {
    virtual ~IGreeter() = default;
};
// Found by argument-dependent lookup, because the namespace of a template argument counts too.
// std::type_identity<Greeter> does not convert to std::type_identity<IGreeter>, so the
// implementation does not pick up this name.
constexpr std::string_view SystemTypeName(std::type_identity<IGreeter>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IGreeter";
}
struct Greeter : IGreeter {
    explicit Greeter(std::shared_ptr<Settings> s) : settings(std::move(s)) {}
    std::shared_ptr<Settings> settings;
};
// The one constant serves both as the category of the type's logger and as its name in the error.
struct Window {
    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.MainWindow";
};
// States no name, so the error falls back to the qualified C++ name.
struct Plain {};

// Remembers the category of each log it made.
struct CategoryLog final : shared::ILog {
    // Copies the text, so the category stays readable after the view's source is gone.
    explicit CategoryLog(std::string_view c) : category(c) {}
    void LogInformation(std::string_view, bool, bool, bool) override {}
    void LogWarning(std::string_view, bool, bool, bool) override {}
    void LogError(std::string_view, std::string_view, bool, bool, bool) override {}
    std::string category;
};

TEST(ServiceContainerTest, LifetimesReadyInstancesAndConstructorInjection) {
    ServiceContainer services;
    auto settings = std::make_shared<Settings>();
    // Atomic because the factory may run on either of the two threads below.
    std::atomic<int> made = 0;
    services.AddInstance(settings);
    // Resolves another service while this one is being made, so the container must allow a nested
    // GetService call inside a factory.
    services.AddSingleton<IGreeter>([&](ServiceContainer& c) {
        ++made;
        return std::make_shared<Greeter>(c.GetService<Settings>());
    });
    services.AddTransient<Plain>([](ServiceContainer&) { return std::make_shared<Plain>(); });

    EXPECT_EQ(services.GetService<Settings>(), settings);
    EXPECT_EQ(made, 0);  // made at its first resolution
    std::shared_ptr<IGreeter> first;
    // Two threads compete for the first resolution; both must get the same object from a single
    // factory run. The variable first is read only after the join.
    std::thread other([&] { first = services.GetService<IGreeter>(); });
    auto second = services.GetService<IGreeter>();
    other.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(std::static_pointer_cast<Greeter>(first)->settings, settings);
    // Both objects are alive during the comparison, so a reused address cannot make two instances
    // look like one.
    EXPECT_NE(services.GetService<Plain>(), services.GetService<Plain>());
}

TEST(ServiceContainerTest, EveryLoggerIsNewAndWritesUnderItsCategory) {
    ServiceContainer services;
    // With no logger factory registered, GetService gives null, whereas GetRequiredService throws
    // in the test below.
    EXPECT_EQ(services.GetService<shared::ILogger<Window>>(), nullptr);
    std::vector<std::shared_ptr<CategoryLog>> logs;
    // Called once for each resolution. The list keeps the logs, so their number and categories can
    // be checked afterwards.
    services.AddTransientLoggers([&](std::string_view category) {
        logs.push_back(std::make_shared<CategoryLog>(category));
        return logs.back();
    });
    auto a = services.GetService<shared::ILogger<Window>>();
    auto b = services.GetService<shared::ILogger<Window>>();
    EXPECT_NE(a, b);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0]->category, "Vorlix_Lumo_WinUI.MainWindow");
}

TEST(ServiceContainerTest, AnUnregisteredTypeIsNamedInTheError) {
    ServiceContainer services;
    const std::string tail = " needs to be registered in ConfigureServices within App.xaml.";
    // Turns the exception into its text. A resolution that does not throw yields "no error", which
    // matches none of the expected messages.
    auto message = [&](auto resolve) {
        try {
            resolve();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { services.GetRequiredService<Window>(); }),
              "Vorlix_Lumo_WinUI.MainWindow" + tail);
    EXPECT_EQ(message([&] { services.GetRequiredService<IGreeter>(); }),
              "Vorlix_Lumo_WinUI.Services.Interfaces.IGreeter" + tail);
    EXPECT_EQ(message([&] { services.GetRequiredService<Plain>(); }),
              "host::(anonymous namespace)::Plain" + tail);
    // A type does not go by the name of the interface it implements.
    EXPECT_EQ(message([&] { services.GetRequiredService<Greeter>(); }),
              "host::(anonymous namespace)::Greeter" + tail);
    // The system's interfaces go by the system's names, whatever their C++ namespace.
    const std::string interfaces = "Vorlix_Lumo_WinUI.Services.Interfaces.";
    EXPECT_EQ(message([&] { services.GetRequiredService<IMessageReceiverService>(); }),
              interfaces + "IMessageReceiverService" + tail);
    EXPECT_EQ(message([&] { services.GetRequiredService<IMainController>(); }),
              interfaces + "IMainController" + tail);
    EXPECT_EQ(message([&] { services.GetRequiredService<IAuthorizationFlowService>(); }),
              interfaces + "IAuthorizationFlowService" + tail);
    // Declared in shared, and the next two in engine, yet the expected prefix is the same as for
    // the interfaces in host.
    EXPECT_EQ(message([&] { services.GetRequiredService<shared::IAppConfigurationService>(); }),
              interfaces + "IAppConfigurationService" + tail);
    EXPECT_EQ(message([&] { services.GetRequiredService<engine::IRouteEditorService>(); }),
              interfaces + "IRouteEditorService" + tail);
    EXPECT_EQ(message([&] { services.GetRequiredService<engine::IRouteWorker>(); }),
              interfaces + "IRouteWorker" + tail);
}

}  // namespace
}  // namespace host
