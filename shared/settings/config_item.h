#pragma once
// One setting of the store: where its element lives, how it is read and written, its default,
// and its current value.
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "contract/json/json.h"
#include "shared/settings/config_reader.h"
#include "shared/settings/config_writer.h"

namespace shared {

template <class T>
class ConfigItem {
public:
    // Reads the value at once (the default while the element is absent).
    ConfigItem(std::string blockPath, std::string nodeName, const ConfigReaderAbstract& reader,
               ConfigWriterAbstract& writer, T defaultValue,
               std::optional<bool> lowerCase = std::nullopt)
        : BlockPath(std::move(blockPath)),
          NodeName(std::move(nodeName)),
          Reader(reader),
          Writer(writer),
          DefaultValue(std::move(defaultValue)),
          LowerCase(lowerCase),
          value_(DefaultValue) {
        Reload();
    }
    ConfigItem(const ConfigItem&) = delete;
    ConfigItem& operator=(const ConfigItem&) = delete;

    // The current value, held in memory; never touches the file.
    T Value() const {
        std::lock_guard lock(valueMutex_);
        return value_;
    }

    // Writes the value into the document and saves the file; only then does Value() become
    // `value`. A failed write leaves the value, the document and the file as they were and
    // passes its error on.
    void SetValue(T value) {
        std::lock_guard writeLock(Writer.WriteLock());
        if (!WriteValue(value)) return;
        std::lock_guard lock(valueMutex_);
        value_ = std::move(value);
    }

    // Reads the value again from the document.
    void Reload() {
        T value = Reader.Read(BlockPath, NodeName, DefaultValue);
        std::lock_guard lock(valueMutex_);
        value_ = std::move(value);
    }

    const std::string BlockPath;  // the block's absolute XPath, such as "/root/windows"
    const std::string NodeName;   // the element's name, or a binding's key
    const ConfigReaderAbstract& Reader;
    ConfigWriterAbstract& Writer;
    const T DefaultValue;
    const std::optional<bool> LowerCase;  // absent unless the block decides

private:
    bool WriteValue(const T& value) {
        // Every setting but text is lower-cased unless its block says otherwise.
        const bool lowerCase = LowerCase.value_or(!std::is_same_v<T, std::optional<std::string>>);
        if constexpr (std::is_same_v<T, std::shared_ptr<contract::Session>>) {
            // The session is stored as its JSON text.
            return Writer.Write(BlockPath, NodeName,
                                std::optional<std::string>(contract::ToJson(value)), lowerCase,
                                true);
        } else {
            return Writer.Write(BlockPath, NodeName, value, lowerCase, true);
        }
    }

    mutable std::mutex valueMutex_;
    T value_;
};

}  // namespace shared
