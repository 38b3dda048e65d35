#include "host/file_operations.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "shared/config_file.h"

namespace host {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowNotFound(const fs::path& file) {
    throw FileOperationError("Could not find file '" + file.string() + "'.");
}

void RequireSourceAndFreeTarget(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::exists(from, error)) ThrowNotFound(from);
    if (fs::exists(to, error)) {
        throw FileOperationError("The file '" + to.string() + "' already exists.");
    }
}

}  // namespace

std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code error;
        if (!fs::exists(file, error)) ThrowNotFound(file);
        throw FileOperationError("Cannot open '" + file.string() + "'.");
    }
    std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw FileOperationError("Cannot read '" + file.string() + "'.");
    return contents;
}

void MoveFileWithoutOverwrite(const fs::path& from, const fs::path& to) {
    RequireSourceAndFreeTarget(from, to);
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        throw FileOperationError("Cannot move '" + from.string() + "' to '" + to.string() +
                                 "': " + error.message());
    }
}

void CopyFileWithoutOverwrite(const fs::path& from, const fs::path& to) {
    RequireSourceAndFreeTarget(from, to);
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (error) {
        throw FileOperationError("Cannot copy '" + from.string() + "' to '" + to.string() +
                                 "': " + error.message());
    }
}

void ReplaceFileContents(const fs::path& file, std::string_view contents) {
    try {
        shared::ReplaceConfigFile(file, contents);
    } catch (const std::exception& error) {
        throw FileOperationError(error.what());
    }
}

}  // namespace host
