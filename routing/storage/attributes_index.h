#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "routing/storage/byte_reader.h"
#include "routing/storage/byte_writer.h"

namespace routing {

struct Attribute {
    std::string key;
    std::string value;
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

// An attribute set in the order it was given (insertion order) or stored (sorted order).
using AttributeCollection = std::vector<Attribute>;

// Flags of an attribute index that steer how new sets are added.
enum AttributesIndexMode : std::uint8_t {
    kIncreaseOne = 1,
    kReverseCollectionIndex = 2,
    kReverseStringIndex = 4,
    kReverseStringIndexKeysOnly = 8,
};

// A store of attribute sets with numeric ids, as the edge-profile and edge-meta tables of a router
// database hold them. Id 0 is "no attributes" (null), id 1 the empty set; other ids are the
// sequence number + 2 (increase-one indexes) or the set's byte offset + 2 (regular indexes).
class AttributesIndex {
public:
    // A fresh, writable index.
    explicit AttributesIndex(std::uint8_t mode);

    static AttributesIndex Read(ByteReader& reader);
    void Write(ByteWriter& writer) const;

    // Adds a set and answers its id, reusing strings and sets as the mode allows.
    std::uint32_t Add(const AttributeCollection& attributes);

    // The set with the given id in stored order; nullopt for id 0. Throws FormatError for an id
    // that does not name a stored set.
    std::optional<AttributeCollection> Get(std::uint32_t id) const;

    // Number of ids (2 + stored sets); only increase-one indexes can tell.
    std::uint32_t Count() const;
    bool IsIncreaseOne() const { return increaseOne_; }
    std::uint8_t Mode() const { return mode_; }

private:
    AttributesIndex() = default;
    std::uint32_t AddString(const std::string& value, bool isKey);
    std::uint32_t AddCollection(const std::vector<std::uint32_t>& collection);
    std::vector<std::uint32_t> CollectionAt(std::uint64_t offset) const;
    std::string StringAt(std::uint64_t offset) const;
    void BuildReverseIndexes();

    std::uint8_t mode_ = 0;
    bool increaseOne_ = false;
    std::vector<std::uint8_t> collections_;  // concatenated chunked int arrays
    std::vector<std::uint8_t> strings_;      // concatenated chunked UTF-16 strings
    std::vector<std::uint32_t> index_;       // increase-one: offset of collection k at k

    bool reverseBuilt_ = false;
    std::map<std::string, std::uint32_t> stringIds_;
    std::map<std::vector<std::uint32_t>, std::uint32_t> collectionIds_;
};

}  // namespace routing
