/*
 * Works out which prefix folder applies and turns a path on a Windows drive into a local one.
 * MapWindowsPath resolves the drive's entry under dosdevices, then tidies the rest of the path as
 * text, and last looks its parts up on disk without regard to case. Parts that do not exist are
 * kept as written, so the result may name a file that is not there, whereas an unmapped drive
 * throws WinePathError.
 */
#include "platform/linux/wine/wine_paths.h"

#include <cstdlib>
#include <vector>

#include "platform/linux/files/path_walk.h"
#include "platform/linux/wine/ascii_case.h"

namespace platform::linux_detail {
namespace {

std::string_view WithoutDeviceMarker(std::string_view path) {
    for (std::string_view marker : {R"(\\?\)", R"(\??\)"}) {
        if (path.starts_with(marker)) return path.substr(marker.size());
    }
    return path;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The entry of `folder` whose name equals `name` ignoring case, preferring an exact match.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder,
                                               const std::string& name) {
    std::error_code error;
    auto exact = folder / name;
    // The status of the link itself is asked for, so a link whose target is gone still counts as
    // an entry.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
    // A folder that cannot be read ends the loop and gives nothing. If several names differ just
    // in case, the first one listed wins.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (EqualsIgnoringAsciiCase(it->path().filename().string(), name)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> WinePrefixFor(std::optional<std::string> winePrefix,
                                                   std::optional<std::string> home) {
    // An empty value counts as missing, so an empty WINEPREFIX falls through to HOME.
    if (winePrefix && !winePrefix->empty()) return std::filesystem::path(*winePrefix);
    if (home && !home->empty()) return std::filesystem::path(*home) / ".wine";
    return std::nullopt;
}

std::optional<std::filesystem::path> OwnWinePrefix() {
    auto read = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return WinePrefixFor(read(kPrefixVariable), read("HOME"));
}

bool IsWindowsDrivePath(std::string_view path) {
    path = WithoutDeviceMarker(path);
    bool letter = path.size() >= 2 &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // "C:" and "C:\Games" pass; "C:Games" does not, because it is relative to the drive's current
    // folder.
    return letter && path[1] == ':' && (path.size() == 2 || IsSeparator(path[2]));
}

std::filesystem::path MapWindowsPath(const std::filesystem::path& prefix,
                                     std::string_view windowsPath) {
    if (!IsWindowsDrivePath(windowsPath)) {
        throw WinePathError("\"" + std::string(windowsPath) + "\" is not a path on a drive");
    }
    // The check above guarantees a letter and a colon at the front, so path[0] and substr(2) stay
    // in range.
    std::string_view path = WithoutDeviceMarker(windowsPath);
    // The link is looked up in lower case, while driveName keeps the caller's spelling for the
    // messages.
    std::string drive = {AsciiLower(path[0]), ':'};
    const std::string driveName(1, path[0]);
    // The drive's links are followed as the path walk follows links: a link that another user
    // may have planted is not, so the drive cannot be sent into a folder of their choosing.
    std::filesystem::path root;
    try {
        ReachedFolder reached =
            WalkJudged(std::filesystem::absolute(prefix) / "dosdevices" / drive, WalkJudge{});
        if (!reached.missing.empty()) {
            throw WinePathError("the Wine prefix " + prefix.string() + " maps no drive " +
                                driveName + ":");
        }
        root = std::move(reached.path);
    } catch (const WalkError& error) {
        if (error.RefusedLink()) {
            throw WinePathError("the Wine prefix " + prefix.string() + " maps the drive " +
                                driveName + ": through a link that another user may have planted");
        }
        throw WinePathError("the Wine prefix " + prefix.string() + " maps no drive " + driveName +
                            ":");
    }

    // Dots are resolved as text before the disk is read, and ".." at the top is dropped, so it
    // does not climb above the drive's folder: C:\..\a\.\b\..\c leaves the parts a and c.
    std::vector<std::string> parts;
    std::string_view rest = path.substr(2);
    while (!rest.empty()) {
        while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string part(rest.substr(0, end));
        rest.remove_prefix(end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }

    auto local = root;
    // After the first missing part nothing below it can exist, so the remaining parts are appended
    // without a lookup.
    bool found = true;
    for (const auto& part : parts) {
        auto entry = found ? FindEntry(local, part) : std::nullopt;
        found = entry.has_value();
        local = found ? *entry : local / part;
    }
    return local;
}

}  // namespace platform::linux_detail
