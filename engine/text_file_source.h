#pragma once
// A file read as UTF-8 text, piece by piece: a byte-order mark at its start is not part of the
// text, as text reading takes it.
#include <filesystem>
#include <fstream>

#include "contract/text_source.h"

namespace engine {

class TextFileSource final : public contract::TextSource {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit TextFileSource(const std::filesystem::path& file);

    // Throws std::runtime_error when the file cannot be read.
    std::size_t Read(char* out, std::size_t capacity) override;

private:
    std::filesystem::path file_;
    std::ifstream in_;
    bool started_ = false;
};

}  // namespace engine
