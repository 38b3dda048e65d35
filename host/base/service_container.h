#pragma once
// The application's service container: services registered by type (or by an interface) and
// resolved by type. A service is a ready instance, a singleton made at its first resolution, or
// transient (made anew at every resolution). Loggers are registered once for every category:
// resolving ILogger<T> for any T makes a new logger writing under T's category.
//
// Resolution may happen on any thread; a singleton is made once.
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "shared/services/ilogger.h"

namespace host {

// The C++ name of a type, such as "host::MainWindow".
std::string DemangledTypeName(const std::type_info& type);

// The name a service type goes by in messages: the system's own name for it, where one is
// declared beside the type as
//     constexpr std::string_view SystemTypeName(std::type_identity<IThing>) { return "..."; }
// (found through the type's namespace; a type that implements IThing does not take it over),
// else its log category, else its C++ name.
template <class T>
std::string ServiceTypeName() {
    if constexpr (requires { SystemTypeName(std::type_identity<T>{}); }) {
        return std::string(SystemTypeName(std::type_identity<T>{}));
    } else if constexpr (requires { T::kLogCategory; }) {
        return std::string(T::kLogCategory);
    } else {
        return DemangledTypeName(typeid(T));
    }
}

namespace detail {
template <class T>
struct LoggerCategory {};
template <class TCategory>
struct LoggerCategory<shared::ILogger<TCategory>> {
    using Type = TCategory;
};
template <class T>
concept LoggerType = requires {
    typename LoggerCategory<T>::Type;
};
}  // namespace detail

class ServiceContainer {
public:
    template <class T>
    using Factory = std::function<std::shared_ptr<T>(ServiceContainer&)>;
    // Makes the log behind a new logger of the given category.
    using LogFactory = std::function<std::shared_ptr<shared::ILog>(std::string_view category)>;

    // `instance` is the service of type T from now on.
    template <class T>
    void AddInstance(std::shared_ptr<T> instance) {
        Add<T>(Entry{Lifetime::Singleton, {}, std::any(std::move(instance))});
    }

    // The service of type T is made by `make` at its first resolution, then kept.
    template <class T>
    void AddSingleton(Factory<T> make) {
        Add<T>(Entry{Lifetime::Singleton, Erase(std::move(make)), {}});
    }

    // Every resolution of T makes a new service with `make`.
    template <class T>
    void AddTransient(Factory<T> make) {
        Add<T>(Entry{Lifetime::Transient, Erase(std::move(make)), {}});
    }

    // Every resolution of shared::ILogger<C>, for any C, makes a new logger over
    // `make(C::kLogCategory)`.
    void AddTransientLoggers(LogFactory make) {
        std::lock_guard lock(mutex_);
        logFactory_ = std::move(make);
    }

    // The service of type T, or null when T is not registered.
    template <class T>
    std::shared_ptr<T> GetService() {
        if constexpr (detail::LoggerType<T>) {
            using Category = typename detail::LoggerCategory<T>::Type;
            LogFactory make;
            {
                std::lock_guard lock(mutex_);
                make = logFactory_;
            }
            if (!make) return nullptr;
            return std::make_shared<CategoryLogger<Category>>(make(Category::kLogCategory));
        } else {
            std::unique_lock lock(mutex_);
            auto found = entries_.find(std::type_index(typeid(T)));
            if (found == entries_.end()) return nullptr;
            Entry& entry = found->second;
            if (entry.Instance.has_value())
                return std::any_cast<std::shared_ptr<T>>(entry.Instance);
            auto make = entry.Make;
            bool keep = entry.Life == Lifetime::Singleton;
            // A factory may resolve further services; the lock is recursive for that.
            std::shared_ptr<T> made = std::any_cast<std::shared_ptr<T>>(make(*this));
            if (keep) entry.Instance = made;
            return made;
        }
    }

    // Drops every registration and the services made so far.
    void Clear() {
        std::unordered_map<std::type_index, Entry> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        logFactory_ = nullptr;
    }

    // The service of type T; throws std::invalid_argument naming T when it is not registered.
    template <class T>
    std::shared_ptr<T> GetRequiredService() {
        std::shared_ptr<T> service = GetService<T>();
        if (!service) {
            throw std::invalid_argument(
                ServiceTypeName<T>() +
                " needs to be registered in ConfigureServices within App.xaml.");
        }
        return service;
    }

private:
    enum class Lifetime { Singleton, Transient };
    struct Entry {
        Lifetime Life;
        std::function<std::any(ServiceContainer&)> Make;
        std::any Instance;  // a std::shared_ptr<T> once there is one
    };

    // A logger of one category over a log made for it.
    template <class TCategory>
    class CategoryLogger final : public shared::ILogger<TCategory> {
    public:
        explicit CategoryLogger(std::shared_ptr<shared::ILog> log) : log_(std::move(log)) {}
        void LogInformation(std::string_view message, bool withCategory, bool withTime,
                            bool withLineEnd) override {
            log_->LogInformation(message, withCategory, withTime, withLineEnd);
        }
        void LogWarning(std::string_view message, bool withCategory, bool withTime,
                        bool withLineEnd) override {
            log_->LogWarning(message, withCategory, withTime, withLineEnd);
        }
        void LogError(std::string_view message, std::string_view details, bool withCategory,
                      bool withTime, bool withLineEnd) override {
            log_->LogError(message, details, withCategory, withTime, withLineEnd);
        }

    private:
        std::shared_ptr<shared::ILog> log_;
    };

    template <class T>
    static std::function<std::any(ServiceContainer&)> Erase(Factory<T> make) {
        return [make = std::move(make)](ServiceContainer& container) {
            return std::any(make(container));
        };
    }

    template <class T>
    void Add(Entry entry) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(std::type_index(typeid(T)), std::move(entry));
    }

    std::recursive_mutex mutex_;
    std::unordered_map<std::type_index, Entry> entries_;
    LogFactory logFactory_;
};

}  // namespace host
