#pragma once
// The system's text log as its services see it. A service of type T is given an ILogger<T>;
// the category written into each line is T::kLogCategory (the full name of the service's type,
// for example "Vorlix_Lumo_WinUI.MainWindow").
#include <string_view>

namespace shared {

class ILog {
public:
    virtual ~ILog() = default;

    // Each switch is on unless the caller turns it off; with all three off the entry is the
    // message alone, so consecutive calls continue one line.
    virtual void LogInformation(std::string_view message, bool withCategory = true,
                                bool withTime = true, bool withLineEnd = true) = 0;
    virtual void LogWarning(std::string_view message, bool withCategory = true,
                            bool withTime = true, bool withLineEnd = true) = 0;
    // `details` (a stack trace, or a fixed text) is accepted and never written.
    virtual void LogError(std::string_view message, std::string_view details,
                          bool withCategory = true, bool withTime = true,
                          bool withLineEnd = true) = 0;
};

// Typed by the category so that a service states which log lines are its own.
template <class TCategory>
class ILogger : public ILog {};

}  // namespace shared
