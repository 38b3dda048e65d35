#include "host/logging/log_file_writer.h"

#include <chrono>
#include <map>

#include "platform/files/data_file.h"
#include "platform/files/paths.h"

namespace host {

namespace {

// How long a writing thread waits for more entries before it ends; the next entry starts a new one.
constexpr auto kIdleLinger = std::chrono::seconds(2);

}  // namespace

std::shared_ptr<LogFileWriter> LogFileWriter::For(const std::filesystem::path& file,
                                                  const std::filesystem::path& dataFolder) {
    static std::mutex registryMutex;
    static std::map<std::filesystem::path, std::shared_ptr<LogFileWriter>> writers;

    auto key = std::filesystem::absolute(file).lexically_normal();
    std::lock_guard lock(registryMutex);
    auto& writer = writers[key];
    if (!writer) {
        writer = std::make_shared<LogFileWriter>(
            key, std::filesystem::absolute(dataFolder).lexically_normal(),
            LogFailureNotice::OnStandardError());
    }
    return writer;
}

LogFileWriter::LogFileWriter(std::filesystem::path file, std::filesystem::path dataFolder,
                             LogFailureNotice& notice)
    : file_(std::move(file)), dataFolder_(std::move(dataFolder)), notice_(notice) {}

LogFileWriter::~LogFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LogFileWriter::Enqueue(std::string_view entry) {
    if (entry.empty()) return;
    std::lock_guard lock(mutex_);
    pending_.append(entry);
    ++queuedCount_;
    if (writing_) {
        queued_.notify_one();
        return;
    }
    // The previous thread has already left its loop; joining it only waits for its exit.
    if (thread_.joinable()) thread_.join();
    writing_ = true;
    thread_ = std::thread(&LogFileWriter::WriteQueued, this);
}

void LogFileWriter::Flush() {
    std::unique_lock lock(mutex_);
    const auto target = queuedCount_;
    written_.wait(lock, [&] { return writtenCount_ >= target; });
}

void LogFileWriter::WriteQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait_for(lock, kIdleLinger, [&] { return !pending_.empty() || stopping_; });
        if (pending_.empty()) {
            writing_ = false;
            return;
        }
        std::string batch;
        batch.swap(pending_);
        const auto batchEnd = queuedCount_;
        lock.unlock();
        Append(batch);
        lock.lock();
        writtenCount_ = batchEnd;
        written_.notify_all();
    }
}

void LogFileWriter::Append(const std::string& text) const {
    // A batch that cannot be written (folder or file not creatable, a link on the way that may
    // not be followed, disk full) is dropped and the program goes on.
    const platform::DataFile file{dataFolder_, file_};
    try {
        file.OpenFolder(platform::WalkedFolder::Missing::Make).AppendToFile(file.Name(), text);
    } catch (const platform::PathError& failure) {
        notice_.Report(file_, failure.what());
    } catch (const platform::FileError& failure) {
        notice_.Report(file_, failure.what());
    }
}

}  // namespace host
