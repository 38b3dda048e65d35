/*
 * Loads the roads file into a network: the file is opened, read through a stream buffer by the
 * deserialiser, and the resulting database is shared by the router and the returned network.
 */
#include "engine/routes/road_network.h"

#include <istream>
#include <stdexcept>

#include "engine/files/file_stream_buffer.h"
#include "platform/files/paths.h"

namespace engine {

std::filesystem::path RoadsFileUnder(const std::filesystem::path& localApplicationData) {
    return platform::RoadsFile(localApplicationData);
}

Network MakeNetwork(routing::RouterDb db) {
    auto shared = std::make_shared<const routing::RouterDb>(std::move(db));
    routing::Profile car = shared->GetSupportedProfile("car");
    return Network{shared, std::make_shared<const routing::Router>(shared), std::move(car)};
}

Network ReadNetwork(const platform::DataFile& roadsFile) {
    // Only failures to open are replaced by a message naming the path; whatever the deserialiser
    // throws later leaves as it is.
    platform::ReadableFile file = [&] {
        try {
            return roadsFile.OpenFolder(platform::WalkedFolder::Missing::Refuse)
                .OpenForReading(roadsFile.Name());
        } catch (const std::exception&) {
            throw std::runtime_error("Cannot open the roads file " + roadsFile.Path.string());
        }
    }();
    FileStreamBuffer buffer(std::move(file));
    std::istream in(&buffer);
    return MakeNetwork(routing::RouterDb::Deserialize(in));
}

}  // namespace engine
