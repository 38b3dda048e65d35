/*
 * Turns a stored route into the state that position requests use. Activate runs the steps in
 * order: read the route file, fetch a key, build the route's view, read the leg networks, store
 * the session, then create and load the reader. A failure at any step goes through Fail, which
 * clears the worker's state and answers with a message. The route, the networks and the reader are
 * held in atomic shared pointers, so a caller that has loaded one keeps it alive while another
 * thread replaces it.
 */
#include "engine/following/route_worker.h"

#include <iostream>
#include <stdexcept>

#include "contract/json/json.h"
#include "contract/records/checksum.h"
#include "contract/records/service_records.h"
#include "engine/routes/route_file.h"

namespace engine {
namespace {

const std::vector<std::shared_ptr<contract::Node>>& NodesOf(const contract::Route& route) {
    if (!route.Nodes) throw std::invalid_argument("the route has no node list");
    return *route.Nodes;
}

// Picks the nodes that have a Stop, in route order. A null node throws, which Activate answers
// with "Unexpected error".
std::vector<std::shared_ptr<contract::Node>> Stops(
    const std::vector<std::shared_ptr<contract::Node>>& nodes) {
    std::vector<std::shared_ptr<contract::Node>> stops;
    for (const auto& node : nodes) {
        if (!node) throw std::invalid_argument("the route holds a null node");
        if (node->Stop) stops.push_back(node);
    }
    return stops;
}

// Expects nodes picked by Stops, since it reads node->Stop without a check.
std::vector<std::shared_ptr<contract::NodeWorker>> StopViews(
    const std::vector<std::shared_ptr<contract::Node>>& stops) {
    std::vector<std::shared_ptr<contract::NodeWorker>> views;
    for (const auto& node : stops) {
        auto view = std::make_shared<contract::NodeWorker>();
        view->Id = node->Id;
        view->Index = node->Index;
        view->Position = node->Position;
        view->IsEndOfRoute = node->Stop->IsEndOfRoute;
        views.push_back(std::move(view));
    }
    return views;
}

}  // namespace

// Both route hashes are taken over this text, so the order of the nodes and the separators matter:
// the ids "a", null, "b" give "a++b", and an empty list gives an empty text.
std::string JoinNodeIds(const std::vector<std::shared_ptr<contract::Node>>& nodes) {
    std::string joined;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) joined += '+';
        if (nodes[i] && nodes[i]->Id) joined += *nodes[i]->Id;
    }
    return joined;
}

RouteWorker::RouteWorker(std::shared_ptr<shared::IAppConfigurationService> configuration,
                         GameWindowSource gameWindow,
                         std::shared_ptr<PositionReader::Logger> logger, Services services,
                         contract::Bytes routeHashKey)
    : configuration_(std::move(configuration)),
      gameWindow_(std::move(gameWindow)),
      logger_(std::move(logger)),
      services_(std::move(services)),
      routeHashKey_(std::move(routeHashKey)),
      legNetworks_(std::make_shared<const std::vector<NetworkWorker>>()) {
    // Without a release function no thread is started, and the other methods test the pointer
    // before they use it.
    if (services_.ReleaseFreeMemory) {
        memoryRelease_ =
            std::make_unique<DelayedRelease>(services_.ReleaseFreeMemory, services_.ReleaseDelay);
    }
}

void RouteWorker::WaitForMemoryRelease() {
    if (memoryRelease_) memoryRelease_->WaitUntilIdle();
}

std::shared_ptr<contract::PlayerPos> RouteWorker::GetPlayerPosition(std::int32_t index) {
    // The local copy keeps the reader alive during the blocking get() below, even if Reset or a
    // new activation replaces reader_ meanwhile.
    std::shared_ptr<PositionReader> reader = reader_.load();
    if (!reader) return nullptr;
    return reader->GetPlayerPosition(index).get();
}

void RouteWorker::Reset() {
    activeRoute_.store(nullptr);
    // An empty list instead of null, as in the constructor, so callers of LegNetworks can use the
    // result without a null check.
    legNetworks_.store(std::make_shared<const std::vector<NetworkWorker>>());
    reader_.store(nullptr);
}

contract::RouteActivateResultDTO RouteWorker::Fail(std::string message) {
    // A failed activation also ends the route that was active before it.
    Reset();
    contract::RouteActivateResultDTO result;
    result.Message = std::move(message);
    return result;
}

contract::RouteActivateResultDTO RouteWorker::SetRoute(const std::optional<std::string>& name,
                                                       std::int32_t index, std::int32_t laps) {
    // The release is requested after failures too, since Fail drops the previous reader.
    contract::RouteActivateResultDTO result = Activate(name, index, laps);
    // An activation frees a whole reader's features and what loading the new ones took; kept by
    // the allocator, that memory would stay with the process beside the game. It goes back once
    // this answer is on its way.
    if (memoryRelease_) memoryRelease_->Request();
    return result;
}

contract::RouteActivateResultDTO RouteWorker::Activate(const std::optional<std::string>& name,
                                                       std::int32_t index, std::int32_t laps) {
    try {
        if (!name || !IsPlainFileName(*name)) return Fail("Route does not exist");
        const std::string file = RouteFileName(*name);
        std::optional<platform::WalkedFolder> routes;
        try {
            routes = services_.Routes.OpenExistingFor(file);
        } catch (const platform::PathNotFoundError&) {
            return Fail("Route does not exist");  // no routes folder: activation makes none
        }
        // A folder of that name is no route file either.
        if (routes->KindFollowingLinks(file) != platform::EntryKind::RegularFile) {
            return Fail("Route does not exist");
        }
        std::shared_ptr<contract::Route> route = ReadRouteFile(*routes, file);
        if (!route) return Fail("Cannot deserialize route");

        // Nothing has been replaced yet, so the previous route stays active while this request
        // blocks.
        platform::HttpResponse reply =
            services_.MakeHttpClient()->Get(services_.ApiBaseAddress + "/api/route/key");
        if (reply.Status < 200 || reply.Status > 299) return Fail("Server response error");
        std::shared_ptr<contract::KeyDTO> key = contract::FromJson<contract::KeyDTO>(reply.Body);
        if (!key) return Fail("Checksum error");
        // A reply that parses to null is answered with "Checksum error", but one without a key
        // value throws and ends as "Unexpected error".
        if (!key->key) throw std::invalid_argument("the route key reply carries no key");

        const std::vector<std::shared_ptr<contract::Node>>& nodes = NodesOf(*route);
        const std::string joined = JoinNodeIds(nodes);
        const std::vector<std::shared_ptr<contract::Node>> stops = Stops(nodes);
        auto view = std::make_shared<contract::RouteWorker>();
        view->Name = route->Name;
        // Id and Hash cover the same ids, those of all nodes and not just the stops. Id depends on
        // the key just fetched, Hash only on the configured one, so Hash stays the same for the
        // same nodes when the service sends another key.
        view->Id = contract::HmacSha256Hex(*key->key, joined);
        view->Hash = contract::HmacSha1Hex(routeHashKey_, joined);
        view->Nodes = route->Nodes;
        view->SortedNodes =
            std::make_shared<std::vector<std::shared_ptr<contract::StructuredNodeWorker>>>(
                SplitWorkerNodes(StopViews(stops)));
        view->Paths = route->Paths;
        view->Roads = route->Roads;
        // Visible from here on, before the networks and the reader are in place; a later failure
        // takes it back through Fail.
        activeRoute_.store(view);

        auto networks = std::make_shared<std::vector<NetworkWorker>>();
        // A route without roads gets an empty network list, while a null road in the list fails
        // the activation.
        if (route->Roads) {
            for (const std::shared_ptr<contract::Road>& road : *route->Roads) {
                if (!road) throw std::invalid_argument("the route holds a null road");
                networks->push_back(ReadNetworkWorker(*road));
            }
        }
        legNetworks_.store(networks);

        auto session = std::make_shared<contract::Session>();
        session->RouteName = name;
        session->RouteHash = view->Hash;
        session->Laps = laps;
        session->Index = index;
        // Fail and Reset clear only this object's members, so the session stays stored if loading
        // the features fails below.
        configuration_->SetSession(session);

        std::vector<std::shared_ptr<contract::Path>> paths;
        if (route->Paths) paths = *route->Paths;
        auto reader = std::make_shared<PositionReader>(
            logger_, gameWindow_(), *networks, SplitNodes(stops), std::move(paths),
            PositionReader::Services{services_.WindowCapture, services_.MakeHttpClient,
                                     services_.ApiBaseAddress, services_.FeaturesFile});
        // Stored before its features are loaded, so position requests made in the meantime already
        // go to the new reader. The get() below blocks until loading is done, and a false result
        // drops the reader again.
        reader_.store(reader);
        if (!reader->InitializeFeatures().get()) return Fail("Cannot initialize features");

        contract::RouteActivateResultDTO result;
        result.IsSuccess = true;
        result.Value = view;
        result.Index = index;
        result.Laps = laps;
        result.Message = "Ok";
        return result;
    } catch (const std::exception& e) {
        // The exception's text goes to standard output only; the caller gets the general message
        // below.
        std::cout << e.what() << std::endl;
    } catch (...) {
        std::cout << "route activation failed" << std::endl;
    }
    return Fail("Unexpected error");
}

}  // namespace engine
