#pragma once
// A file read as UTF-8 text, piece by piece: a byte-order mark at its start is not part of the
// text, as text reading takes it.
#include "contract/text/text_source.h"
#include "platform/files/walked_folder.h"

namespace engine {

class TextFileSource final : public contract::TextSource {
public:
    // The text of `file`, open for reading from its start (engine::OpenFileForReading).
    explicit TextFileSource(platform::ReadableFile file);

    // Throws std::runtime_error when the file cannot be read.
    std::size_t Read(char* out, std::size_t capacity) override;

private:
    platform::ReadableFile file_;
    bool started_ = false;
};

}  // namespace engine
