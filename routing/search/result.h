#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "routing/storage/errors.h"

namespace routing {

// The outcome of an operation that can fail without throwing: a value, or the error it would
// throw. Value() rethrows that error.
template <typename T>
class Result {
public:
    static Result Ok(T value) { return Result(std::move(value), nullptr); }
    static Result Error(std::exception_ptr error) { return Result(std::nullopt, std::move(error)); }

    bool IsError() const { return !value_.has_value(); }
    const T& Value() const {
        if (!value_) std::rethrow_exception(error_);
        return *value_;
    }
    // The error's message; nullopt on success and for errors without a message of their own
    // (a route that does not exist).
    std::optional<std::string> ErrorMessage() const {
        if (!error_) return std::nullopt;
        try {
            std::rethrow_exception(error_);
        } catch (const RouteNotFoundError&) {
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        } catch (...) {
            return std::string("Unknown error.");
        }
    }

private:
    Result(std::optional<T> value, std::exception_ptr error)
        : value_(std::move(value)), error_(std::move(error)) {}
    std::optional<T> value_;
    std::exception_ptr error_;
};

}  // namespace routing
