// Reading and writing the serialised router database.
#include <string>

#include "routing/network/router_db.h"
#include "routing/storage/byte_reader.h"
#include "routing/storage/byte_writer.h"
#include "routing/storage/errors.h"

namespace routing {

namespace {

// Read accepts no other type name for a stored vehicle, and Write puts this one before every
// script, so the two must change together.
constexpr std::string_view kDynamicVehicleType = "Itinero.Profiles.DynamicVehicle";
// The upper limit, in 4-byte words, on a section's array. At this limit the byte count is 2^38, so
// multiplying by 4 cannot overflow 64 bits.
constexpr std::uint64_t kMaxWords = std::uint64_t{1} << 36;

// Multiplies a record size by a record count taken from the stream. The limit is tested by
// division, before multiplying, because an overflowed product could look small. With a = 3 the
// largest b let through is 22906492245, so b = 2^35 throws. A zero a skips the division and gives
// 0.
std::uint64_t CheckedProduct(std::uint64_t a, std::int64_t b) {
    if (b < 0 || (a != 0 && static_cast<std::uint64_t>(b) > kMaxWords / a)) {
        throw FormatError("A section of the router database has an invalid size.");
    }
    return a * static_cast<std::uint64_t>(b);
}

void SkipWords(ByteReader& reader, std::uint64_t count) {
    if (count > kMaxWords)
        throw FormatError("A section of the router database has an invalid size.");
    reader.Skip(count * 4);
}

// A key/value collection prefixed with a flag byte and its byte size.
AttributeCollection ReadSizedAttributes(ByteReader& reader) {
    // The flag byte carries nothing this reader uses, but it has to be consumed for the size to be
    // read from the right place.
    reader.ReadU8();
    const std::int32_t size = reader.ReadI32();
    if (size < 0) throw FormatError("The router database holds a negative meta size.");
    // The size counts from here, after the flag and the size field themselves. A size of 0 puts
    // the end at the current position and gives an empty collection.
    const std::uint64_t end = reader.Position() + static_cast<std::uint64_t>(size);
    AttributeCollection attributes;
    while (reader.Position() < end) {
        Attribute attribute;
        attribute.key = reader.ReadSizedString();
        attribute.value = reader.ReadSizedString();
        attributes.push_back(std::move(attribute));
    }
    // The loop stops only between whole pairs, so a pair that straddles the stated end leaves the
    // position beyond it. Without this test the following fields would be read from the wrong
    // offset.
    if (reader.Position() != end)
        throw FormatError("The meta data of the router database overruns its size.");
    return attributes;
}

// The byte size stands before the pairs and is not known until they are encoded, so they go into a
// side buffer first. The size covers the pairs alone, which is how ReadSizedAttributes measures
// it.
void WriteSizedAttributes(ByteWriter& writer, const AttributeCollection& attributes) {
    std::vector<std::uint8_t> payload;
    ByteWriter inner(payload);
    for (const Attribute& attribute : attributes) {
        inner.WriteSizedString(attribute.key);
        inner.WriteSizedString(attribute.value);
    }
    writer.WriteU8(1);
    writer.WriteI32(static_cast<std::int32_t>(payload.size()));
    writer.WriteArray(payload);
}

// Walks over one shortcuts section to find where it ends. The section has no overall length, so
// its inner tables must be parsed even though their contents are dropped; ReadSections captures
// the bytes meanwhile. The name in front of the section has already been read by then.
void SkipShortcutsDb(ByteReader& reader) {
    if (const auto version = reader.ReadU8(); version != 1) {
        throw FormatError(
            "Cannot deserialize shortcuts db: Invalid version #: " + std::to_string(version) + ".");
    }
    reader.ReadSizedString();
    ReadSizedAttributes(reader);
    // Both counts come before the first index, while the arrays they measure come after the first
    // and second index, so they are held until needed.
    const std::uint32_t stops = reader.ReadU32();
    const std::uint32_t shortcuts = reader.ReadU32();
    AttributesIndex::Read(reader);
    SkipWords(reader, stops);
    AttributesIndex::Read(reader);
    SkipWords(reader, shortcuts);
}

// Finds the end of one contracted graph. The first byte selects the layout: 1 and 3 share the
// fixed-record one, 2 is the one whose sizes are given directly in words.
void SkipContractedDb(ByteReader& reader) {
    const std::uint8_t kind = reader.ReadU8();
    if (kind == 1 || kind == 3) {
        if (const auto version = reader.ReadU8(); version != 1) {
            throw FormatError("Cannot deserialize directed meta graph: Invalid version #: " +
                              std::to_string(version) + ".");
        }
        if (const auto version = reader.ReadU8(); version != 1) {
            throw FormatError("Cannot deserialize directed graph: Invalid version #: " +
                              std::to_string(version) + ".");
        }
        const std::int64_t vertexCount = reader.ReadI64();
        const std::int64_t edgeCount = reader.ReadI64();
        const std::int32_t vertexSize = reader.ReadI32();
        const std::int32_t edgeSize = reader.ReadI32();
        if (vertexCount < 0 || edgeCount < 0 || vertexSize < 0 || edgeSize < 0) {
            throw FormatError("The contracted graph of the router database has invalid sizes.");
        }
        // Sizes are in words per record. With 10 vertices of size 2, 20 edges of size 1 and a meta
        // size of 1, the three skips pass 20 words each, 240 bytes together, with two 4-byte
        // fields between the second and the third.
        SkipWords(reader, CheckedProduct(static_cast<std::uint64_t>(vertexSize), vertexCount));
        SkipWords(reader, CheckedProduct(static_cast<std::uint64_t>(edgeSize), edgeCount));
        reader.ReadI32();
        const std::int32_t metaSize = reader.ReadI32();
        if (metaSize < 0)
            throw FormatError("The contracted graph of the router database has invalid sizes.");
        // There is one meta record per edge, hence the edge count again.
        SkipWords(reader, CheckedProduct(static_cast<std::uint64_t>(metaSize), edgeCount));
    } else if (kind == 2) {
        if (const auto version = reader.ReadU8(); version != 1) {
            throw FormatError("Cannot deserialize directed dynamic graph: Invalid version #: " +
                              std::to_string(version) + ".");
        }
        const std::int64_t vertexWords = reader.ReadI64();
        reader.ReadI64();
        const std::int64_t edgeWords = reader.ReadI64();
        reader.ReadI32();
        // These counts are already in words. Multiplying by 1 serves to reject a negative count
        // before it becomes a huge unsigned one.
        SkipWords(reader, CheckedProduct(1, vertexWords));
        SkipWords(reader, CheckedProduct(1, edgeWords));
    } else {
        throw FormatError("Cannot deserialize contracted graph: Invalid version #: " +
                          std::to_string(kind) + ".");
    }
}

// Finds the end of one restrictions section. The three array lengths stand together ahead of the
// arrays, and the arrays follow in the same order.
void SkipRestrictionsDb(ByteReader& reader) {
    if (const auto version = reader.ReadU8(); version != 1) {
        throw FormatError("Cannot deserialize restriction db: Invalid version #: " +
                          std::to_string(version) + ".");
    }
    reader.ReadU8();
    reader.ReadU32();
    const std::uint32_t hashes = reader.ReadU32();
    const std::uint32_t index = reader.ReadU32();
    const std::uint32_t restrictions = reader.ReadU32();
    SkipWords(reader, hashes);
    SkipWords(reader, index);
    SkipWords(reader, restrictions);
}

// Bytes per element for a stored type code. The code indexes the table directly, so it must be 0
// to 7; ReadMetaCollections rejects larger ones before calling.
constexpr std::size_t ElementSize(std::uint8_t type) {
    constexpr std::size_t kSizes[] = {4, 4, 8, 8, 4, 8, 2, 2};
    return kSizes[type];
}

}  // namespace

// Builds a RouterDb from the stream, filling its private fields as a friend. The fields have no
// offsets, so the order of the reads is the format itself: a read added, dropped or moved shifts
// everything after it.
class RouterDbReader {
public:
    static RouterDb Read(ByteReader& reader) {
        const std::uint8_t version = reader.ReadU8();
        if (version < 1 || version > 9) {
            throw FormatError("Cannot deserialize routing db: Invalid version #: " +
                              std::to_string(version) + ".");
        }
        RouterDb db(RouterDb::ForReading{});
        reader.ReadBytes(db.guid_.bytes.data(), db.guid_.bytes.size());
        db.vehicles_.clear();
        // Up to version 2 the vehicles are a list of names; from version 3 on each one is a type
        // name followed by its script.
        if (version <= 2) {
            ReadVehicleNames(reader, db);
        } else {
            const std::int32_t count = reader.ReadI32();
            if (count < 0) throw FormatError("The router database holds a negative vehicle count.");
            for (std::int32_t i = 0; i < count; ++i) {
                const std::string type = reader.ReadSizedString();
                if (type != kDynamicVehicleType) {
                    throw FormatError("Cannot deserialize for type with name: " + type +
                                      ". A custom deserializer was not found.");
                }
                db.AddSupportedVehicle(Vehicle::Load(reader.ReadSizedString()));
            }
        }
        db.meta_ = ReadSizedAttributes(reader);
        // The section counts stand here, far ahead of the sections, which follow the network. A
        // count that the version lacks becomes 0, so ReadSections later returns an empty list
        // without touching the stream.
        const std::uint8_t shortcutCount = version >= 2 ? reader.ReadU8() : 0;
        const std::uint8_t contractedCount = reader.ReadU8();
        const std::uint8_t restrictionCount = version >= 4 ? reader.ReadU8() : 0;
        db.edgeProfiles_ = AttributesIndex::Read(reader);
        db.edgeMeta_ = AttributesIndex::Read(reader);
        if (version >= 6) {
            if (const auto metaVersion = reader.ReadU8(); metaVersion > 1) {
                throw FormatError(
                    "Cannot deserialize mapped attributes index: Invalid version #: " +
                    std::to_string(metaVersion) + ".");
            }
            // The stored length counts single values, not pairs: two (vertex, attribute id) pairs
            // are stored as length 4.
            reader.ReadArray(reader.ReadU32(), db.vertexMetaMap_);
            db.vertexMetaAttributes_ = AttributesIndex::Read(reader);
            db.vertexData_ = ReadMetaCollections(reader);
        }
        // Versions 6 and 7 have vertex collections but no edge collections, so edgeData_ stays as
        // constructed for them.
        if (version >= 8) {
            db.edgeData_ = ReadMetaCollections(reader);
        }
        db.network_ = RoutingNetwork::Read(reader);
        db.shortcuts_ = ReadSections(reader, shortcutCount, SkipShortcutsDb);
        db.contracted_ = ReadSections(reader, contractedCount, SkipContractedDb);
        db.restrictions_ = ReadSections(reader, restrictionCount, SkipRestrictionsDb);
        return db;
    }

private:
    // Old files name their vehicles instead of carrying their scripts; only the built-in car is
    // known.
    static void ReadVehicleNames(ByteReader& reader, RouterDb& db) {
        const std::uint64_t size = reader.ReadLength(std::uint64_t{1} << 32, "vehicle list size");
        const std::uint64_t end = reader.Position() + size;
        while (reader.Position() < end) {
            const std::string name = reader.ReadSizedString();
            // Other names are passed over without an error, so an old database can load with no
            // vehicle at all.
            if (name == "car") db.AddSupportedVehicle(Vehicle::Car());
        }
        if (reader.Position() != end)
            throw FormatError("The vehicle list of the router database overruns its size.");
    }

    static std::vector<RouterDb::MetaCollection> ReadMetaCollections(ByteReader& reader) {
        if (const auto version = reader.ReadU8(); version != 1) {
            throw FormatError("Cannot deserialize meta collection db: Invalid version #: " +
                              std::to_string(version) + ".");
        }
        const std::uint8_t count = reader.ReadU8();
        std::vector<RouterDb::MetaCollection> collections(count);
        for (auto& collection : collections) {
            collection.name = reader.ReadSizedString();
            collection.version = reader.ReadU8();
            collection.type = reader.ReadU8();
            // The type has to be tested before ElementSize uses it as an index.
            if (collection.version < 1 || collection.version > 3 || collection.type > 7) {
                throw FormatError("Unknown meta collection in the router database.");
            }
            const std::size_t elementSize = ElementSize(collection.type);
            // The length counts elements while data holds raw bytes: 100 elements of type 2 take
            // 800 bytes.
            collection.length =
                static_cast<std::int64_t>(reader.ReadLength(kMaxWords, "meta collection length"));
            reader.ReadArray(static_cast<std::uint64_t>(collection.length) * elementSize,
                             collection.data);
        }
        return collections;
    }

    template <typename Skip>
    static std::vector<RouterDb::RawSection> ReadSections(ByteReader& reader, std::uint8_t count,
                                                          Skip skip) {
        std::vector<RouterDb::RawSection> sections(count);
        for (auto& section : sections) {
            section.name = reader.ReadSizedString();
            // Capture begins after the name, so the bytes hold only what the skip function passes
            // over. The vector already has its final size, which keeps the pointer to
            // section.bytes valid while the loop runs.
            reader.StartCapture(&section.bytes);
            skip(reader);
            reader.StopCapture();
        }
        return sections;
    }
};

// Writes the version 9 layout whatever version was loaded, so parts an older version lacked go out
// as empty ones. Its order has to mirror RouterDbReader::Read step by step.
class RouterDbWriter {
public:
    static void Write(const RouterDb& db, ByteWriter& writer) {
        writer.WriteU8(9);
        writer.WriteBytes(db.guid_.bytes.data(), db.guid_.bytes.size());
        writer.WriteI32(static_cast<std::int32_t>(db.vehicles_.size()));
        for (const auto& vehicle : db.vehicles_) {
            writer.WriteSizedString(kDynamicVehicleType);
            writer.WriteSizedString(vehicle->Script());
        }
        WriteSizedAttributes(writer, db.meta_);
        // Each count is one byte wide. The reader takes its counts from single bytes too, so the
        // lists it loads fit.
        writer.WriteU8(static_cast<std::uint8_t>(db.shortcuts_.size()));
        writer.WriteU8(static_cast<std::uint8_t>(db.contracted_.size()));
        writer.WriteU8(static_cast<std::uint8_t>(db.restrictions_.size()));
        db.edgeProfiles_.Write(writer);
        db.edgeMeta_.Write(writer);
        writer.WriteU8(1);
        writer.WriteU32(static_cast<std::uint32_t>(db.vertexMetaMap_.size()));
        writer.WriteArray(db.vertexMetaMap_);
        db.vertexMetaAttributes_.Write(writer);
        WriteMetaCollections(writer, db.vertexData_);
        WriteMetaCollections(writer, db.edgeData_);
        db.network_.Write(writer);
        // The order of the three lists must match the order of the counts above, since nothing in
        // a section tells its kind.
        for (const auto* sections : {&db.shortcuts_, &db.contracted_, &db.restrictions_}) {
            for (const auto& section : *sections) {
                writer.WriteSizedString(section.name);
                writer.WriteArray(section.bytes);
            }
        }
    }

private:
    static void WriteMetaCollections(ByteWriter& writer,
                                     const std::vector<RouterDb::MetaCollection>& collections) {
        writer.WriteU8(1);
        writer.WriteU8(static_cast<std::uint8_t>(collections.size()));
        for (const auto& collection : collections) {
            writer.WriteSizedString(collection.name);
            // The collection keeps the version it was read with, apart from the version byte of
            // the whole block written above.
            writer.WriteU8(collection.version);
            writer.WriteU8(collection.type);
            writer.WriteI64(collection.length);
            writer.WriteArray(collection.data);
        }
    }
};

RouterDb RouterDb::Deserialize(std::istream& stream) {
    ByteReader reader(stream);
    return RouterDbReader::Read(reader);
}

RouterDb RouterDb::Deserialize(std::span<const std::uint8_t> bytes, std::size_t* consumed) {
    ByteReader reader(bytes);
    RouterDb db = RouterDbReader::Read(reader);
    // Set only after a complete read, so an exception leaves the caller's value as it was.
    if (consumed != nullptr) *consumed = static_cast<std::size_t>(reader.Position());
    return db;
}

std::vector<std::uint8_t> RouterDb::Serialize() const {
    std::vector<std::uint8_t> bytes;
    ByteWriter writer(bytes);
    RouterDbWriter::Write(*this, writer);
    return bytes;
}

void RouterDb::Serialize(std::ostream& stream) const {
    // The whole database is encoded in memory first, so an exception while encoding leaves the
    // stream untouched.
    const std::vector<std::uint8_t> bytes = Serialize();
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

}  // namespace routing
