// The main window of a process on the X11 desktop: a viewable top-level window whose
// _NET_WM_PID names the process. Uses XCB, whose errors come back per request instead of through
// a process-wide handler, so it can share the process with other X11 users.
//
// The top-level windows are the window manager's clients. Most window managers list them on the
// root (_NET_CLIENT_LIST_STACKING, _NET_CLIENT_LIST); one that lists none may still reparent each
// client into a frame of its own (weston's Xwayland window manager does), so without a list the
// clients are looked for below the root's children: the windows that carry WM_STATE. Without a
// window manager the root's children are the top-level windows themselves.
#include "platform/desktop/window_lookup.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

template <class T>
struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

class XcbWindowLookup final : public IWindowLookup {
public:
    ~XcbWindowLookup() override { Disconnect(); }

    WindowId MainWindow(ProcessId process) override {
        std::lock_guard lock(mutex_);
        if (!Connect()) return 0;
        WindowId found = 0;
        for (xcb_window_t window : WindowsOwnedBy(process, TopLevelWindows())) {
            if (IsViewable(window)) {
                found = window;
                break;
            }
        }
        if (xcb_connection_has_error(connection_)) Disconnect();
        return found;
    }

private:
    bool Connect() {
        if (connection_ != nullptr) return true;
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_)) {
            Disconnect();
            return false;
        }
        auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && iterator.rem > 0; ++i) xcb_screen_next(&iterator);
        if (iterator.rem == 0) {
            Disconnect();
            return false;
        }
        root_ = iterator.data->root;
        wmPid_ = Atom("_NET_WM_PID");
        wmState_ = Atom("WM_STATE");
        clientStacking_ = Atom("_NET_CLIENT_LIST_STACKING");
        clientList_ = Atom("_NET_CLIENT_LIST");
        return wmPid_ != XCB_ATOM_NONE;
    }

    void Disconnect() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    // The reply to a request, or nullptr when the server answered with an error (a window that
    // has just been destroyed, for example).
    template <class ReplyType, class Cookie>
    Reply<ReplyType> Answer(ReplyType* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                            Cookie cookie) {
        xcb_generic_error_t* error = nullptr;
        Reply<ReplyType> reply(read(connection_, cookie, &error));
        std::free(error);
        return reply;
    }

    xcb_atom_t Atom(const char* name) {
        auto cookie =
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        auto reply = Answer(xcb_intern_atom_reply, cookie);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // Candidates topmost first: the window manager's list of its clients, followed by the
    // root's children (which hold the windows it does not manage); without a list, the clients
    // found below the root's children.
    std::vector<xcb_window_t> TopLevelWindows() {
        std::vector<xcb_window_t> rootChildren = ChildrenTopmostFirst(root_);
        std::vector<xcb_window_t> windows = ListedClients(clientStacking_);
        if (windows.empty()) windows = ListedClients(clientList_);
        if (windows.empty()) return ClientsBelow(rootChildren);
        windows.insert(windows.end(), rootChildren.begin(), rootChildren.end());
        return windows;
    }

    // The clients a window manager lists in the root's property `list`, last listed first: the
    // stacking list runs from the bottom to the top, the plain list from the oldest window.
    std::vector<xcb_window_t> ListedClients(xcb_atom_t list) {
        if (list == XCB_ATOM_NONE) return {};
        auto cookie = xcb_get_property(connection_, 0, root_, list, XCB_ATOM_WINDOW, 0, 1 << 16);
        auto reply = Answer(xcb_get_property_reply, cookie);
        if (!reply || reply->format != 32) return {};
        auto* data = static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
        int count = xcb_get_property_value_length(reply.get()) / 4;
        return {std::make_reverse_iterator(data + count), std::make_reverse_iterator(data)};
    }

    std::vector<xcb_window_t> ChildrenTopmostFirst(xcb_window_t window) {
        auto cookie = xcb_query_tree(connection_, window);
        auto tree = Answer(xcb_query_tree_reply, cookie);
        if (!tree) return {};
        xcb_window_t* children = xcb_query_tree_children(tree.get());
        int count = xcb_query_tree_children_length(tree.get());
        return {std::make_reverse_iterator(children + count), std::make_reverse_iterator(children)};
    }

    // For each of `topLevel`, in order: the windows with WM_STATE nearest below it (itself when
    // it has it), topmost first; the window itself when none has it. The tree is walked one
    // depth at a time for all of them, the requests of a depth going out together.
    std::vector<xcb_window_t> ClientsBelow(const std::vector<xcb_window_t>& topLevel) {
        struct Place {
            xcb_window_t window;
            std::size_t branch;  // which of topLevel it lies in
        };
        std::vector<std::vector<xcb_window_t>> clients(topLevel.size());
        std::vector<Place> depth;
        for (std::size_t i = 0; i < topLevel.size(); ++i) depth.push_back({topLevel[i], i});
        while (!depth.empty()) {
            std::vector<xcb_get_property_cookie_t> states;
            std::vector<xcb_query_tree_cookie_t> trees;
            for (const Place& place : depth) {
                states.push_back(
                    xcb_get_property(connection_, 0, place.window, wmState_, XCB_ATOM_ANY, 0, 0));
                trees.push_back(xcb_query_tree(connection_, place.window));
            }
            std::vector<std::vector<xcb_window_t>> children(depth.size());
            for (std::size_t i = 0; i < depth.size(); ++i) {
                auto state = Answer(xcb_get_property_reply, states[i]);
                auto tree = Answer(xcb_query_tree_reply, trees[i]);
                if (state && state->type != XCB_ATOM_NONE) {
                    clients[depth[i].branch].push_back(depth[i].window);
                } else if (tree) {
                    xcb_window_t* below = xcb_query_tree_children(tree.get());
                    int count = xcb_query_tree_children_length(tree.get());
                    children[i].assign(std::make_reverse_iterator(below + count),
                                       std::make_reverse_iterator(below));
                }
            }
            // A branch whose clients were found at this depth is not searched deeper.
            std::vector<Place> next;
            for (std::size_t i = 0; i < depth.size(); ++i) {
                if (!clients[depth[i].branch].empty()) continue;
                for (xcb_window_t child : children[i]) next.push_back({child, depth[i].branch});
            }
            depth = std::move(next);
        }
        std::vector<xcb_window_t> windows;
        for (std::size_t i = 0; i < topLevel.size(); ++i) {
            if (clients[i].empty()) {
                windows.push_back(topLevel[i]);
            } else {
                windows.insert(windows.end(), clients[i].begin(), clients[i].end());
            }
        }
        return windows;
    }

    // The windows among `windows` whose _NET_WM_PID is `process`, in the same order. The
    // requests go out together and the answers are collected afterwards.
    std::vector<xcb_window_t> WindowsOwnedBy(ProcessId process,
                                             const std::vector<xcb_window_t>& windows) {
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t window : windows) {
            cookies.push_back(
                xcb_get_property(connection_, 0, window, wmPid_, XCB_ATOM_CARDINAL, 0, 1));
        }
        std::vector<xcb_window_t> owned;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            auto reply = Answer(xcb_get_property_reply, cookies[i]);
            if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
                continue;
            }
            std::uint32_t pid = 0;
            std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
            if (static_cast<ProcessId>(pid) == process) owned.push_back(windows[i]);
        }
        return owned;
    }

    bool IsViewable(xcb_window_t window) {
        auto cookie = xcb_get_window_attributes(connection_, window);
        auto reply = Answer(xcb_get_window_attributes_reply, cookie);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t wmPid_ = XCB_ATOM_NONE;
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    xcb_atom_t clientStacking_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<IWindowLookup> MakeWindowLookup() {
    return std::make_unique<XcbWindowLookup>();
}

}  // namespace platform
