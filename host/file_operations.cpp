/*
 * Reads, moves, copies and replaces files named by path. Moves and copies first check both names,
 * to give a clear message, and then hand the work to the stored-files port, whose write errors are
 * translated on the way out.
 */
#include "host/file_operations.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/stored_files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowNotFound(const fs::path& file) {
    throw FileOperationError("Could not find file '" + file.string() + "'.");
}

void RequireSourceAndFreeTarget(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // With an error_code, exists gives false instead of throwing, so a source that cannot be
    // examined is reported as not found too.
    if (!fs::exists(from, error)) ThrowNotFound(from);
    // symlink_status does not follow links, so even a dangling link at the target counts as taken.
    if (fs::exists(fs::symlink_status(to, error))) {
        throw FileOperationError("The file '" + to.string() + "' already exists.");
    }
}

// Runs a step of the stored-files port, its failures told as FileOperationError.
template <typename Step>
void AsFileOperation(Step step) {
    try {
        step();
    } catch (const platform::FileWriteError& error) {
        throw FileOperationError(error.what());
    }
}

}  // namespace

std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // The stream does not tell why opening failed, so the path is looked up afterwards to
        // choose the message.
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
    AsFileOperation([&] { platform::MoveFileWithoutReplacing(from, to); });
}

void CopyFileWithoutOverwrite(const fs::path& from, const fs::path& to) {
    RequireSourceAndFreeTarget(from, to);
    AsFileOperation([&] { platform::CopyFileWithoutReplacing(from, to); });
}

void ReplaceFileContents(const fs::path& file, std::string_view contents) {
    AsFileOperation(
        [&] { platform::ReplaceFile(file, contents, platform::NewFilePermissions::Default); });
}

}  // namespace host
