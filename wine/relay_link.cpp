/*
 * Opens the relay's one connection to the native program and hides which of two transports carries
 * it. OpenLink tries the inherited descriptor first and turns to the loopback connection when that
 * gives no link; either way the caller gets a Link that owns its handle or socket and releases it
 * on destruction. Both implementations move plain bytes and know nothing of frames. The reasons
 * for failure gather in one string as the attempts go on, so it can hold text even when a link is
 * returned.
 */
#include "wine/relay_link.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstdlib>

#include "wine/pipe_relay_protocol.h"

namespace pipe_relay {

namespace {

// Wine's ntdll export that wraps a Unix descriptor of this process in a new handle.
using FdToHandle = LONG(__cdecl*)(int fd, unsigned int access, unsigned int attributes,
                                  HANDLE* handle);

std::string ErrorText(const char* what, DWORD error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

// The socketpair end as a Windows handle: reads and writes block, and may run at once on two
// threads.
class HandleLink final : public Link {
public:
    explicit HandleLink(HANDLE handle) : handle_(handle) {}
    // The link owns the handle, so neither thread may still be reading or writing when it is
    // destroyed.
    ~HandleLink() override { CloseHandle(handle_); }
    HandleLink(const HandleLink&) = delete;
    HandleLink& operator=(const HandleLink&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override {
        DWORD count = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &count, nullptr)) {
            return 0;
        }
        return count;
    }

    bool Write(const char* bytes, std::size_t size) override {
        while (size > 0) {
            DWORD count = 0;
            // A write may take fewer bytes than asked, hence the loop; a success that took none
            // counts as failure, or the loop would never end.
            if (!WriteFile(handle_, bytes, static_cast<DWORD>(size), &count, nullptr) ||
                count == 0) {
                return false;
            }
            bytes += count;
            size -= count;
        }
        return true;
    }

private:
    HANDLE handle_;
};

// Owns the connected socket and also one successful WSAStartup, which its destructor pairs with
// WSACleanup after closing the socket.
class SocketLink final : public Link {
public:
    explicit SocketLink(SOCKET socket) : socket_(socket) {}
    ~SocketLink() override {
        closesocket(socket_);
        WSACleanup();
    }
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override {
        const int count = recv(socket_, buffer, static_cast<int>(size), 0);
        // recv gives 0 when the peer has closed and a negative value on error; both become 0,
        // since a negative count cast to size_t would look like a huge read.
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }

    bool Write(const char* bytes, std::size_t size) override {
        while (size > 0) {
            const int count = send(socket_, bytes, static_cast<int>(size), 0);
            if (count <= 0) {
                return false;
            }
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

private:
    SOCKET socket_;
};

std::unique_ptr<Link> OpenInheritedDescriptor(int descriptor, std::string& failure) {
    // Looked up at run time so that the relay still starts, and can turn to loopback, where ntdll
    // lacks this export.
    const auto fdToHandle = reinterpret_cast<FdToHandle>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_server_fd_to_handle")));
    if (fdToHandle == nullptr) {
        failure = "this Wine cannot open inherited descriptors";
        return nullptr;
    }
    HANDLE handle = nullptr;
    const LONG status =
        fdToHandle(descriptor, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, 0, &handle);
    if (status != 0) {
        failure =
            "the inherited descriptor cannot be opened (status " + std::to_string(status) + ")";
        return nullptr;
    }
    return std::make_unique<HandleLink>(handle);
}

// One line from the standard input, without its end; empty when none came.
std::string ReadInputLine() {
    // Reads one byte at a time so that nothing after the line end is consumed. The line also ends
    // at 256 characters, at the end of input or on a read error, and what came until then is
    // returned.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    char c = 0;
    DWORD count = 0;
    while (line.size() < 256 && ReadFile(input, &c, 1, &count, nullptr) && count == 1 &&
           c != '\n') {
        line += c;
    }
    return line;
}

std::unique_ptr<Link> OpenLoopback(std::string& failure) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // Leaves out the terminating NUL: the array has 10 bytes, 9 are sent.
    const DWORD requestSize = sizeof(kLoopbackRequest) - 1;
    if (!WriteFile(output, kLoopbackRequest, requestSize, &written, nullptr) ||
        written != requestSize) {
        failure += "; no way to ask for a loopback link";
        return nullptr;
    }
    // "<port> <token>"
    const std::string line = ReadInputLine();
    const std::size_t blank = line.find(' ');
    const std::string token = blank == std::string::npos ? "" : line.substr(blank + 1);
    // strtol stops at the blank, so "40123 " followed by 64 digits gives port 40123 and a
    // 64-character token, and 64 + 1 matches kTokenLineSize. A line without a number gives port 0
    // and is refused, as is an empty line.
    const long port = std::strtol(line.c_str(), nullptr, 10);
    if (token.size() + 1 != kTokenLineSize || port <= 0 || port > 65535) {
        failure += "; no loopback link was offered";
        return nullptr;
    }

    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        failure += "; " + ErrorText("Winsock cannot start", WSAGetLastError());
        return nullptr;
    }
    const SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connection == INVALID_SOCKET ||
        connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // The error code is read before closesocket and WSACleanup, which could replace it.
        failure += "; " + ErrorText("cannot connect to the loopback link", WSAGetLastError());
        if (connection != INVALID_SOCKET) closesocket(connection);
        WSACleanup();
        return nullptr;
    }
    // From here the link owns the socket and the Winsock start, so the return below needs no
    // cleanup of its own.
    auto link = std::make_unique<SocketLink>(connection);
    const std::string tokenLine = token + "\n";
    if (!link->Write(tokenLine.data(), tokenLine.size())) {
        failure += "; the loopback link broke";
        return nullptr;
    }
    return link;
}

}  // namespace

std::unique_ptr<Link> OpenLink(int descriptor, std::string& failure) {
    // Stays as the first reason when the descriptor is negative; otherwise a failed
    // OpenInheritedDescriptor replaces it. OpenLoopback only appends, giving for example "no
    // descriptor was inherited; no loopback link was offered".
    failure = "no descriptor was inherited";
    if (descriptor >= 0) {
        if (auto link = OpenInheritedDescriptor(descriptor, failure)) {
            return link;
        }
    }
    return OpenLoopback(failure);
}

}  // namespace pipe_relay
