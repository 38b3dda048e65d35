/*
 * Stores attribute sets as lists of string offsets and turns them into numeric ids and back. Add
 * writes the strings into one byte block, sorts the resulting offset pairs and appends them to a
 * second block; Get follows the same offsets in the other direction. Both blocks hold chunks led
 * by a count byte, where a count of 255 means that another chunk follows. An index that was read
 * from data can answer Get at once, while its lookup maps for reuse are rebuilt by the first Add
 * of a non-empty set.
 */
#include "routing/storage/attributes_index.h"

#include <set>

#include "routing/storage/utf16.h"

namespace routing {

namespace {

constexpr std::uint64_t kMaxBlob = std::uint64_t{1} << 36;

// Writes each chunk as a count byte and that many little-endian 32-bit values; 300 values become
// chunks of 255 and 45. The loop runs at least once, so an empty list still gets its zero count.
// No closing chunk follows a full last one, which is why Add refuses lists whose length is a
// multiple of 255.
void AppendChunkedInts(std::vector<std::uint8_t>& blob, const std::vector<std::uint32_t>& values) {
    std::size_t i = 0;
    do {
        const std::size_t count = std::min<std::size_t>(255, values.size() - i);
        blob.push_back(static_cast<std::uint8_t>(count));
        for (std::size_t k = 0; k < count; ++k, ++i) {
            const std::uint32_t v = values[i];
            for (int b = 0; b < 4; ++b) blob.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    } while (i < values.size());
}

// Counts bytes here, not characters, so a chunk border may fall inside a UTF-16 unit.
void AppendChunkedString(std::vector<std::uint8_t>& blob, const std::string& utf8) {
    const std::string utf16 = Utf8ToUtf16Le(utf8);
    std::size_t i = 0;
    while (true) {
        const std::size_t count = std::min<std::size_t>(255, utf16.size() - i);
        blob.push_back(static_cast<std::uint8_t>(count));
        blob.insert(blob.end(), utf16.begin() + static_cast<std::ptrdiff_t>(i),
                    utf16.begin() + static_cast<std::ptrdiff_t>(i + count));
        i += count;
        // A full chunk needs a shorter one after it to end the string: 510 bytes are written as
        // 255, 255 and an empty chunk.
        if (count < 255) break;
    }
}

[[noreturn]] void ThrowBadReference() {
    throw FormatError("An attribute set of the router database points outside its data.");
}

}  // namespace

// The lookup maps of an empty index are complete as they are, so nothing has to be rebuilt before
// the first Add.
AttributesIndex::AttributesIndex(std::uint8_t mode)
    : mode_(mode), increaseOne_((mode & kIncreaseOne) != 0), reverseBuilt_(true) {}

// Leaves reverseBuilt_ false, so the cost of the lookup maps falls only on an index that is added
// to.
AttributesIndex AttributesIndex::Read(ByteReader& reader) {
    AttributesIndex index;
    const std::uint8_t version = reader.ReadU8();
    std::uint8_t type = 0;
    if (version < 2) {
        // Written before indexes carried their own version: the byte is the type.
        type = version;
        index.mode_ = kReverseStringIndexKeysOnly;
    } else if (version == 2) {
        index.mode_ = reader.ReadU8();
        type = reader.ReadU8();
    } else {
        throw FormatError("Unknown attribute index version " + std::to_string(version) + ".");
    }
    if (type > 1) {
        throw FormatError("Unknown attribute index type " + std::to_string(type) + ".");
    }
    // The type byte, not the mode's flag, decides whether ids go through index_, and with it
    // whether a third array follows.
    index.increaseOne_ = type == 1;
    reader.ReadArray(reader.ReadLength(kMaxBlob, "attribute block size"), index.collections_);
    reader.ReadArray(reader.ReadLength(kMaxBlob, "attribute block size"), index.strings_);
    if (index.increaseOne_) {
        reader.ReadArray(reader.ReadLength(kMaxBlob, "attribute index length"), index.index_);
    }
    return index;
}

void AttributesIndex::Write(ByteWriter& writer) const {
    // Written as version 2 whatever was read, so an index that came without a mode byte gets its
    // assumed mode stored.
    writer.WriteU8(2);
    writer.WriteU8(mode_);
    writer.WriteU8(increaseOne_ ? 1 : 0);
    writer.WriteI64(static_cast<std::int64_t>(collections_.size()));
    writer.WriteArray(collections_);
    writer.WriteI64(static_cast<std::int64_t>(strings_.size()));
    writer.WriteArray(strings_);
    if (increaseOne_) {
        // This length counts 32-bit elements, whereas the two before it count bytes.
        writer.WriteI64(static_cast<std::int64_t>(index_.size()));
        writer.WriteArray(index_);
    }
}

std::uint32_t AttributesIndex::Count() const {
    if (!increaseOne_) {
        throw RoutingError(
            "Count cannot be calculated on a index that doesn't use 'IncreaseOne' mode.");
    }
    // Ids 0 and 1 have no entry in index_, so three stored sets give 5, and the valid ids run from
    // 0 to 4.
    return static_cast<std::uint32_t>(index_.size() + 2);
}

std::vector<std::uint32_t> AttributesIndex::CollectionAt(std::uint64_t offset) const {
    std::vector<std::uint32_t> values;
    while (true) {
        if (offset >= collections_.size()) ThrowBadReference();
        const std::size_t count = collections_[offset++];
        // The offset has just moved past the count byte and is at most the block size, so the
        // subtraction cannot wrap.
        if (count * 4 > collections_.size() - offset) ThrowBadReference();
        for (std::size_t k = 0; k < count; ++k, offset += 4) {
            values.push_back(static_cast<std::uint32_t>(collections_[offset]) |
                             (static_cast<std::uint32_t>(collections_[offset + 1]) << 8) |
                             (static_cast<std::uint32_t>(collections_[offset + 2]) << 16) |
                             (static_cast<std::uint32_t>(collections_[offset + 3]) << 24));
        }
        if (count < 255) break;
    }
    return values;
}

std::string AttributesIndex::StringAt(std::uint64_t offset) const {
    std::string utf16;
    while (true) {
        if (offset >= strings_.size()) ThrowBadReference();
        const std::size_t count = strings_[offset++];
        if (count > strings_.size() - offset) ThrowBadReference();
        utf16.append(reinterpret_cast<const char*>(strings_.data() + offset), count);
        offset += count;
        if (count < 255) break;
    }
    // Converted only once all chunks are joined, because a single chunk can end in the middle of a
    // UTF-16 unit.
    return Utf16LeToUtf8(utf16);
}

std::optional<AttributeCollection> AttributesIndex::Get(std::uint32_t id) const {
    if (id == 0) return std::nullopt;
    if (id == 1) return AttributeCollection{};
    // Undoes the + 2 of AddCollection: id 5 means entry 3 of index_ in an increase-one index, and
    // byte 3 of collections_ in a regular one.
    std::uint64_t offset = id - 2;
    if (increaseOne_) {
        if (offset >= index_.size()) {
            throw FormatError("Attribute set " + std::to_string(id) + " does not exist.");
        }
        offset = index_[offset];
    }
    const std::vector<std::uint32_t> pairs = CollectionAt(offset);
    AttributeCollection attributes;
    // Values are taken in twos as key offset and value offset; a single value left at the end is
    // ignored.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        attributes.push_back({StringAt(pairs[i]), StringAt(pairs[i + 1])});
    }
    return attributes;
}

void AttributesIndex::BuildReverseIndexes() {
    // An index read from a file becomes writable: rebuild the lookups its mode asks for.
    reverseBuilt_ = true;
    const bool allStrings = (mode_ & kReverseStringIndex) != 0;
    const bool keysOnly = (mode_ & kReverseStringIndexKeysOnly) != 0;
    // Passes each set with the number that collectionIds_ holds, which is its position or byte
    // offset without the + 2.
    const auto forEachCollection = [&](auto&& visit) {
        if (increaseOne_) {
            for (std::size_t k = 0; k < index_.size(); ++k)
                visit(CollectionAt(index_[k]), static_cast<std::uint32_t>(k));
        } else {
            std::uint64_t offset = 0;
            while (offset < collections_.size()) {
                const auto start = offset;
                const auto values = CollectionAt(offset);
                // Steps over the values and their count bytes: 300 values take 1200 bytes plus 2
                // counts, so the next set starts 1202 bytes on.
                offset += values.size() * 4 + values.size() / 255 + 1;
                visit(values, static_cast<std::uint32_t>(start));
            }
        }
    };
    if (allStrings) {
        std::uint64_t offset = 0;
        while (offset < strings_.size()) {
            const auto start = offset;
            const std::string value = StringAt(offset);
            std::size_t chunkBytes = Utf8ToUtf16Le(value).size();
            // The same step for strings, counted in bytes: 600 bytes lie in chunks of 255, 255 and
            // 90, which makes 603 with their counts.
            offset += chunkBytes + chunkBytes / 255 + 1;
            stringIds_[value] = static_cast<std::uint32_t>(start);
        }
    } else if (keysOnly) {
        forEachCollection([&](const std::vector<std::uint32_t>& values, std::uint32_t) {
            for (std::uint32_t stringId : values) stringIds_[StringAt(stringId)] = stringId;
        });
    }
    if ((mode_ & kReverseCollectionIndex) != 0) {
        forEachCollection([&](const std::vector<std::uint32_t>& values, std::uint32_t id) {
            collectionIds_[values] = id;
        });
    }
}

// Answers the string's byte offset in strings_. With the keys-only flag alone, values are appended
// each time, even when the same text is already stored.
std::uint32_t AttributesIndex::AddString(const std::string& value, bool isKey) {
    const bool reuse =
        (mode_ & kReverseStringIndex) != 0 || ((mode_ & kReverseStringIndexKeysOnly) != 0 && isKey);
    if (reuse) {
        if (const auto it = stringIds_.find(value); it != stringIds_.end()) return it->second;
    }
    const auto id = static_cast<std::uint32_t>(strings_.size());
    AppendChunkedString(strings_, value);
    if (reuse) stringIds_.emplace(value, id);
    return id;
}

std::uint32_t AttributesIndex::AddCollection(const std::vector<std::uint32_t>& collection) {
    const bool reuse = (mode_ & kReverseCollectionIndex) != 0;
    if (reuse) {
        // The lookup compares string offsets, not text, so an equal set is found only if its
        // strings were reused as well.
        if (const auto it = collectionIds_.find(collection); it != collectionIds_.end())
            return it->second + 2;
    }
    auto id = static_cast<std::uint32_t>(collections_.size());
    AppendChunkedInts(collections_, collection);
    if (increaseOne_) {
        index_.push_back(id);
        // In increase-one mode the byte offset moves into index_ and the position there becomes
        // the id: the first set gets 0, answered as 2.
        id = static_cast<std::uint32_t>(index_.size() - 1);
    }
    if (reuse) collectionIds_.emplace(collection, id);
    return id + 2;
}

std::uint32_t AttributesIndex::Add(const AttributeCollection& attributes) {
    if (attributes.empty()) return 1;
    // Has to come before the first AddString, which would otherwise miss the strings already
    // stored and append them again.
    if (!reverseBuilt_) BuildReverseIndexes();
    // Pairs are kept sorted by key offset + 2147483647 * value offset, without duplicates.
    constexpr std::int64_t kFactor = 2147483647;
    std::set<std::int64_t> sorted;
    for (const Attribute& attribute : attributes) {
        const std::int64_t key = AddString(attribute.key, true);
        const std::int64_t value = AddString(attribute.value, false);
        sorted.insert(key + kFactor * value);
    }
    std::vector<std::uint32_t> collection;
    for (const std::int64_t pair : sorted) {
        // Splits the sum again, which works while key offsets stay below kFactor: key 10 and value
        // 20 give 42949672950, whose remainder is 10 and quotient 20. The value offset weighs
        // most, so pairs are ordered by value first and by key second.
        collection.push_back(static_cast<std::uint32_t>(pair % kFactor));
        collection.push_back(static_cast<std::uint32_t>(pair / kFactor));
    }
    if (collection.size() % 255 == 0) {
        // Such a set would be misread by every reader of the format.
        throw RoutingError("An attribute set of 255 pairs or a multiple of that cannot be stored.");
    }
    return AddCollection(collection);
}

}  // namespace routing
