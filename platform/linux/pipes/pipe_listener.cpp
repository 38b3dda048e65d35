// The pipe as a Unix domain stream socket, for native clients. The socket file is named after the
// pipe and lives in this user's private runtime folder; it exists only while the server waits for a
// client, so a second client finds nothing to connect to while one is connected. Each end checks
// with SO_PEERCRED that the other runs as the same user.
#include "platform/pipes/pipe_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/files/paths.h"
#include "platform/linux/files/private_runtime_folder.h"
#include "platform/linux/pipes/pipe_names.h"

namespace platform {

namespace {

[[noreturn]] void ThrowPipeError(const std::string& what) {
    throw PipeError(what + ": " + std::strerror(errno));
}

sockaddr_un SocketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) {
        throw PipeError("the pipe path " + path.string() + " is too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// True when the process at the other end of `fd` runs as this process's user.
bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

class SocketConnection final : public IPipeConnection {
public:
    explicit SocketConnection(int fd) : fd_(fd) {}
    ~SocketConnection() override { ::close(fd_); }
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    std::size_t Read(std::span<char> buffer) override {
        for (;;) {
            const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno == EINTR) {
                continue;
            }
            if (closed_) {
                return 0;
            }
            ThrowPipeError("pipe read failed");
        }
    }

    void Write(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (closed_) {
                throw PipeError("pipe write failed: the connection is closed");
            }
            const ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowPipeError("pipe write failed");
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }

    bool IsConnected() const override {
        if (closed_) {
            return false;
        }
        pollfd state{fd_, 0, 0};
        if (::poll(&state, 1, 0) < 0) {
            return false;
        }
        return (state.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    }

    // Shutting the socket down ends a pending recv or send on another thread at once; the
    // descriptor itself is closed with the object, when nobody can be using it any more.
    void Close() override {
        if (!closed_.exchange(true)) {
            ::shutdown(fd_, SHUT_RDWR);
        }
    }

private:
    int fd_;
    std::atomic<bool> closed_{false};
};

class SocketInstance final : public IPipeInstance {
public:
    SocketInstance(std::filesystem::path path, int listenFd, int wakeFd, ino_t inode)
        : path_(std::move(path)), listenFd_(listenFd), wakeFd_(wakeFd), inode_(inode) {}

    ~SocketInstance() override {
        ReleaseSocketFile();
        ::close(wakeFd_);
    }
    SocketInstance(const SocketInstance&) = delete;
    SocketInstance& operator=(const SocketInstance&) = delete;

    bool WaitForConnection(std::stop_token stop) override {
        std::stop_callback wakeOnStop(stop, [this] { Wake(); });
        for (;;) {
            if (stop.stop_requested() || closed_) {
                ReleaseSocketFile();
                return false;
            }
            pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowPipeError("waiting for a pipe client failed");
            }
            if (waits[1].revents != 0) {
                continue;  // woken by the stop or by Close: checked at the top
            }
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) {
                    continue;
                }
                ThrowPipeError("accepting a pipe client failed");
            }
            if (!PeerIsSameUser(client)) {
                ::close(client);
                continue;
            }
            ReleaseSocketFile();
            std::lock_guard lock(mutex_);
            connection_ = std::make_unique<SocketConnection>(client);
            if (closed_) {
                connection_->Close();
            }
            return true;
        }
    }

    std::size_t Read(std::span<char> buffer) override { return Connection().Read(buffer); }
    void Write(std::string_view bytes) override { Connection().Write(bytes); }

    bool IsConnected() const override {
        std::lock_guard lock(mutex_);
        return connection_ != nullptr && connection_->IsConnected();
    }

    void Close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (connection_) {
            connection_->Close();
        } else {
            Wake();
        }
    }

private:
    IPipeConnection& Connection() {
        std::lock_guard lock(mutex_);
        if (!connection_) {
            throw PipeError("the pipe has no client");
        }
        return *connection_;
    }

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof(one));
    }

    // Removes the socket file (only if it is still ours) and stops listening, so that the next
    // client finds no instance. Runs on the waiting thread or in the destructor.
    void ReleaseSocketFile() {
        if (listenFd_ < 0) {
            return;
        }
        struct stat status {};
        if (::lstat(path_.c_str(), &status) == 0 && status.st_ino == inode_) {
            ::unlink(path_.c_str());
        }
        ::close(listenFd_);
        listenFd_ = -1;
    }

    const std::filesystem::path path_;
    int listenFd_;
    const int wakeFd_;
    const ino_t inode_;
    mutable std::mutex mutex_;
    std::unique_ptr<SocketConnection> connection_;
    std::atomic<bool> closed_{false};
};

// The private runtime folder, made when missing; a folder that cannot be made, or is not private,
// fails the pipe.
std::filesystem::path RuntimeFolder(const std::function<void(const std::string&)>& note = {}) {
    try {
        return linux_adapter::PrivateRuntimeFolder(note);
    } catch (const PathError& error) {
        throw PipeError(error.what());
    }
}

class SocketListener final : public IPipeListener {
public:
    // The folder is made now, so that programs started from here on are handed it.
    SocketListener(std::string name, const std::function<void(const std::string&)>& note)
        : name_(std::move(name)) {
        RuntimeFolder(note);
    }

    std::unique_ptr<IPipeInstance> CreateInstance() override {
        const std::filesystem::path path = RuntimeFolder() / name_;
        const sockaddr_un address = SocketAddress(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ThrowPipeError("cannot create the pipe " + name_);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            ThrowPipeError("cannot create the pipe " + name_);
        }
        struct stat status {};
        const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (::listen(fd, 1) != 0 || ::lstat(path.c_str(), &status) != 0 || wakeFd < 0) {
            const int error = errno;
            ::unlink(path.c_str());
            ::close(fd);
            if (wakeFd >= 0) {
                ::close(wakeFd);
            }
            errno = error;
            ThrowPipeError("cannot create the pipe " + name_);
        }
        return std::make_unique<SocketInstance>(path, fd, wakeFd, status.st_ino);
    }

private:
    std::string name_;
};

}  // namespace

std::unique_ptr<IPipeListener> MakePipeListener(const std::string& name,
                                                std::function<void(const std::string&)> note) {
    linux_detail::ValidatePipeName(name);
    return std::make_unique<SocketListener>(name, note);
}

std::unique_ptr<IPipeConnection> ConnectToPipe(const std::string& name) {
    linux_detail::ValidatePipeName(name);
    const sockaddr_un address = SocketAddress(RuntimeFolder() / name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ThrowPipeError("cannot connect to the pipe " + name);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        ThrowPipeError("cannot connect to the pipe " + name);
    }
    if (!PeerIsSameUser(fd)) {
        ::close(fd);
        throw PipeError("the pipe " + name + " belongs to another user");
    }
    return std::make_unique<SocketConnection>(fd);
}

}  // namespace platform
