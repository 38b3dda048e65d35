/*
 * Asks the X server for the _NET_WM_PID of a batch of windows, over a connection opened for the
 * one call and closed on return. The atom has to be resolved first because the property requests
 * need it. One request then goes out per window, and cookies[i] stays paired with windows[i].
 */
#include "platform/linux/desktop/x11_window_owners.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::linux_detail {
namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

std::unordered_map<std::uint64_t, ProcessId> ReadWindowOwners(
    const std::vector<std::uint64_t>& windows) {
    std::unordered_map<std::uint64_t, ProcessId> owners;
    if (windows.empty()) return owners;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    // xcb_connect hands back an object even when it fails, so the failure shows here and not as
    // null, and the object must still be disconnected.
    if (xcb_connection_has_error(connection.get())) return owners;

    const char* name = "_NET_WM_PID";
    auto atomCookie =
        xcb_intern_atom(connection.get(), 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection.get(), atomCookie, nullptr);
    if (atom == nullptr) return owners;
    xcb_atom_t wmPid = atom->atom;
    std::free(atom);
    // The 1 passed above means "only if it exists": without such an atom, no window can carry the
    // property.
    if (wmPid == XCB_ATOM_NONE) return owners;

    // The requests go out together and the answers are collected afterwards.
    std::vector<xcb_get_property_cookie_t> cookies;
    for (std::uint64_t window : windows) {
        // The request is still sent, which keeps the two lists in step; 0x100000001 would
        // otherwise be cut to window 1.
        if (window > UINT32_MAX) window = XCB_WINDOW_NONE;  // names no X11 window
        cookies.push_back(xcb_get_property(connection.get(), 0, static_cast<xcb_window_t>(window),
                                           wmPid, XCB_ATOM_CARDINAL, 0, 1));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection.get(), cookies[i], &error);
        std::free(error);
        // A window without the property still gets a reply, with format 0.
        if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            std::uint32_t pid = 0;
            std::memcpy(&pid, xcb_get_property_value(reply), sizeof pid);
            owners[windows[i]] = static_cast<ProcessId>(pid);
        }
        std::free(reply);
    }
    return owners;
}

}  // namespace platform::linux_detail
