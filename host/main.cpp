// Entry point of the desktop companion: the calling thread becomes the UI thread, the
// application object builds its services, and the UI loop runs until the application ends.
#include <cstdio>
#include <exception>

#include "host/app.h"
#include "platform/desktop/ui_loop.h"
#include "platform/processes/process_memory.h"

int main() {
    platform::ShareAllocatorPools();
    try {
        std::unique_ptr<platform::IUiLoop> loop = platform::MakeUiLoop();
        host::App app(host::App::Environment::ThisDesktop(*loop));
        app.Run();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorlix-lumo: %s\n", failure.what());
        return 1;
    }
}
