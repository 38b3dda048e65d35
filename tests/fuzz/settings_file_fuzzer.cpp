// The settings file may be edited by hand. Whatever it holds, the store either loads it or
// refuses it with its construction error, and a store that loaded takes a new value or refuses it
// with its write error; nothing else escapes, and a refused file is left as it was. A file the
// store wrote always loads again, and a text it took comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/settings/app_config.h"
#include "shared/settings/config_errors.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const test_support::TempDirectory folder("lumo-settings-fuzz");
    const std::filesystem::path file = shared::AppConfig::FilePathUnder(folder.Path());
    const std::string text(reinterpret_cast<const char*>(data), size);
    test_support::WriteFileText(file, text);
    try {
        shared::AppConfig config(folder.Path());
        try {
            config.Windows.DarkMode.SetValue(!config.Windows.DarkMode.Value());
            config.Binds.Map.SetValue(config.Binds.Map.Value());
            config.States.Session.SetValue(config.States.Session.Value());
        } catch (const shared::ConfigWriteError&) {
        }
        bool stored = true;
        try {
            config.States.Company.SetValue(text);
        } catch (const shared::ConfigWriteError&) {
            stored = false;
        }
        try {
            shared::AppConfig reloaded(folder.Path());
            if (stored && reloaded.States.Company.Value() != text) std::abort();
        } catch (const shared::ConfigFileError&) {
            std::abort();
        }
    } catch (const shared::ConfigFileError&) {
        if (test_support::ReadFileText(file) != text) std::abort();
    }
    return 0;
}
