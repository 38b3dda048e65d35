/*
 * Answers the user's route names in listing order. ListRoutes opens the folder once, has
 * RewriteLegacyRouteFiles bring older files into the present form, lists the folder again and cuts
 * the extension off each route file's name. SortRouteNames then puts the names in order by two
 * keys worked out beforehand, the leading number and the upper-case UTF-16 form.
 */
#include "engine/routes/route_listing.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "contract/text/base64.h"
#include "engine/files/file_bytes.h"
#include "engine/routes/route_file.h"
#include "engine/routes/route_name_patterns.h"

namespace engine {
namespace {

// Doubles as the largest number that can be read, so a name that begins with 2147483647 sorts
// among the names without a number.
constexpr std::int32_t kNoNumber = std::numeric_limits<std::int32_t>::max();

// The names of the folder's files (a link of the user's to a file counted) in the order the file
// system lists them.
std::vector<std::string> FileNames(const platform::WalkedFolder& folder) {
    std::vector<std::string> names;
    for (std::string& name : folder.Names()) {
        if (folder.KindFollowingLinks(name) == platform::EntryKind::RegularFile) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// The name in UTF-16, each code unit in its upper-case form; bytes that are not UTF-8 become
// U+FFFD.
std::u16string UpperCaseUtf16(std::string_view name) {
    // One unit for each byte is always enough: a character of one to three bytes takes one unit
    // and one of four bytes takes two.
    std::u16string units(name.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                         &length, name.data(), static_cast<int32_t>(name.size()), 0xFFFD, nullptr,
                         &status);
    // An ASCII name fills the buffer with no room for a closing NUL. ICU reports that as a
    // warning, which U_FAILURE does not count.
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("Cannot read a route name: ") + u_errorName(status));
    units.resize(static_cast<std::size_t>(length));
    for (char16_t& unit : units) {
        // Half of a surrogate pair is no character by itself, so it has no upper-case form and
        // stays as it is.
        if (U16_IS_SURROGATE(unit)) continue;
        const UChar32 upper = u_toupper(unit);
        if (upper <= 0xFFFF) unit = static_cast<char16_t>(upper);
    }
    return units;
}

}  // namespace

std::string_view FileExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fileName.size()) return {};
    return fileName.substr(dot);
}

void RewriteLegacyRouteFiles(const platform::WalkedFolder& routesFolder) {
    // FileNames has collected the names before the loop starts, so the files created and removed
    // here do not disturb the walk.
    for (const std::string& name : FileNames(routesFolder)) {
        if (!FileExtension(name).empty()) continue;
        const std::string routeFile = RouteFileName(name);
        if (routesFolder.KindFollowingLinks(routeFile) == platform::EntryKind::RegularFile) {
            continue;
        }
        std::string text = ReadFileBytes(routesFolder, name);
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        // The new file is written before the old one is removed, so a failure between the two
        // steps loses nothing. Both files then exist, and the next run skips the old one.
        ReplaceRouteFile(routesFolder, routeFile, contract::EncodeBase64(text));
        routesFolder.RemoveFile(name);
    }
}

std::vector<std::string> ListRoutes(const RoutesFolder& routesFolder) {
    const platform::WalkedFolder folder = routesFolder.Open();
    // Must come before the names are listed, or routes just rewritten would be missing from this
    // answer.
    RewriteLegacyRouteFiles(folder);
    std::vector<std::string> names;
    for (const std::string& fileName : FileNames(folder)) {
        if (FileExtension(fileName) == kRouteFileExtension) {
            names.push_back(fileName.substr(0, fileName.size() - kRouteFileExtension.size()));
        }
    }
    SortRouteNames(names);
    return names;
}

std::int32_t RouteOrderNumber(std::string_view name) {
    const std::string_view digits = LeadingDigits(name);
    if (digits.empty()) return kNoNumber;
    std::int64_t number = 0;
    const auto length = static_cast<std::int32_t>(digits.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(digits.data(), i, length, c);
        number = number * 10 + u_charDigitValue(c);
        // Stopping here also keeps the 64-bit number from overflowing, however many digits follow.
        // "007b" gives 7; "2147483648" gives kNoNumber.
        if (number > kNoNumber) return kNoNumber;
    }
    return static_cast<std::int32_t>(number);
}

void SortRouteNames(std::vector<std::string>& names) {
    struct Key {
        std::int32_t number;
        std::u16string upper;
    };
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back({RouteOrderNumber(name), UpperCaseUtf16(name)});

    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not names, so that each key is computed once. "b", "10", "A", "2a" come out
    // as "2a", "10", "A", "b"; "a" and "A" have equal keys and keep their order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].number != keys[b].number) return keys[a].number < keys[b].number;
        return keys[a].upper < keys[b].upper;
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (std::size_t i : order) sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

}  // namespace engine
