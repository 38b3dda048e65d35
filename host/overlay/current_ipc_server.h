#pragma once
// The pipe server of the running overlay, or none. It is set and cleared on the UI thread; the
// line handler, the key pushes and the settings forwards read it from their own threads and
// must cope with finding it cleared, or stopped, at any moment.
#include <memory>
#include <mutex>
#include <utility>

#include "host/overlay/ipc_server.h"

namespace host {

class CurrentIpcServer {
public:
    std::shared_ptr<IpcServer> Get() const {
        std::lock_guard lock(mutex_);
        return server_;
    }

    void Set(std::shared_ptr<IpcServer> server) {
        std::lock_guard lock(mutex_);
        server_ = std::move(server);
    }

    // Clears it and returns what it held.
    std::shared_ptr<IpcServer> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(server_, nullptr);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<IpcServer> server_;
};

}  // namespace host
