/*
 * Answers route editing requests by translating between JSON text and calls to the route editor
 * service. Execute picks a method by the action name; a method that takes data reads its request
 * record first, calls the editor, and wraps the result in an envelope that repeats the identifier
 * and action. The class keeps no state besides its reference to the editor. Unusable data surfaces
 * as an exception rather than a reply, so a caller of Execute has to handle both.
 */
#include "host/identifiers/editor_identifier_service.h"

#include <memory>
#include <utility>
#include <vector>

#include "contract/records/editor_replies.h"
#include "contract/records/requests.h"
#include "host/identifiers/identifier_messages.h"

namespace host {
namespace {

// The route of a request that was read; a request without one cannot be served.
const std::shared_ptr<contract::Route>& RouteOf(const contract::ReceiverRouteData& request,
                                                const std::string& action) {
    // The record itself was readable and only its route is null; throwing here keeps a null route
    // from reaching the editor. The returned reference points into the request, so the request
    // must outlive it.
    if (!request.Value) throw InvalidMessageError("The action \"" + action + "\" needs a route.");
    return request.Value;
}

// Moves the vector into shared ownership, the form the reply's list takes, without copying its
// items. An empty vector gives an empty list, not a null one.
template <class T>
contract::List<T> ToList(std::vector<T> items) {
    return std::make_shared<std::vector<T>>(std::move(items));
}

}  // namespace

// Only a reference is stored, so the editor must outlive this service.
EditorIdentifierService::EditorIdentifierService(engine::IRouteEditorService& editor)
    : editor_(editor) {}

std::optional<std::string> EditorIdentifierService::Execute(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& data) {
    // The comparison is exact: "newroute" matches below, while "NewRoute" would match nothing and
    // get no reply.
    if (action == "initialize") return Initialize(identifier, action);
    if (action == "newroute") return NewRoute(identifier, action);
    if (action == "getroute") return GetRoute(identifier, action, data);
    if (action == "saveroute") return SaveRoute(identifier, action, data);
    if (action == "calculatepoint") return CalculatePoint(identifier, action, data);
    if (action == "calculateroute") return CalculateRoute(identifier, action, data);
    // There is no return here, so after opening the folder control falls through to the empty
    // result, the same one an unknown action gets.
    if (action == "openroutefolder") editor_.OpenRouteFolder();
    return std::nullopt;
}

std::string EditorIdentifierService::Initialize(const std::string& identifier,
                                                const std::string& action) {
    return ReplyEnvelope(
        identifier, action,
        contract::EditorInitializeResponseModel{contract::ToNullableList(editor_.GetRoutes())});
}

std::string EditorIdentifierService::NewRoute(const std::string& identifier,
                                              const std::string& action) {
    return ReplyEnvelope(identifier, action,
                         contract::EditorGetRouteResponseModel{editor_.NewRoute()});
}

std::string EditorIdentifierService::GetRoute(const std::string& identifier,
                                              const std::string& action,
                                              const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverStringData>(action, data);
    // Missing data has already thrown in ReadRequest, so a null request can only stand for the
    // JSON literal null.
    const contract::RouteResultDTO result =
        request ? editor_.GetRoute(request->Value)
                : contract::RouteResultDTO{false, nullptr, kWrongValues};
    return ReplyEnvelope(identifier, action, contract::EditorGetRouteResponseModel{result});
}

std::string EditorIdentifierService::SaveRoute(const std::string& identifier,
                                               const std::string& action,
                                               const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverRouteData>(action, data);
    // This test has to come before RouteOf, which dereferences the request.
    if (!request) {
        return ReplyEnvelope(identifier, action,
                             contract::EditorSaveRouteResponseModel{false, kWrongValues, nullptr});
    }
    // Binds to the pointer held inside the request, which lives until the method ends, so the
    // editor and the reply below share one route object.
    const std::shared_ptr<contract::Route>& route = RouteOf(*request, action);
    const bool saved = editor_.SaveRoute(route);
    // The reply carries the route as the save left it, with its new paths and networks.
    return ReplyEnvelope(identifier, action,
                         contract::EditorSaveRouteResponseModel{
                             saved, saved ? "Ok" : "Unable to save route", route});
}

std::string EditorIdentifierService::CalculatePoint(const std::string& identifier,
                                                    const std::string& action,
                                                    const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverCalculatePositionData>(action, data);
    // Starts as no point and an empty list; a null request sends exactly this.
    contract::EditorCalculatePointResponseModel reply{
        std::nullopt, contract::MakeList<std::optional<contract::Position>>()};
    if (request) {
        if (!request->Value) {
            throw InvalidMessageError("The action \"" + action + "\" needs a point.");
        }
        reply.Position = editor_.CalculatePoint(static_cast<float>(request->Value->Latitude),
                                                static_cast<float>(request->Value->Longitude));
        // A path needs a found point and at least one neighbour. With only Previous set,
        // CalculatePath still runs and gets an empty Next; with neither set, the page receives the
        // point and the empty list from above.
        if (reply.Position && (request->Next || request->Previous)) {
            reply.Positions = contract::ToNullableList(
                editor_.CalculatePath(*reply.Position, request->Previous, request->Next));
        }
    }
    return ReplyEnvelope(identifier, action, reply);
}

std::string EditorIdentifierService::CalculateRoute(const std::string& identifier,
                                                    const std::string& action,
                                                    const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverRouteData>(action, data);
    contract::EditorCalculateRouteResponseModel reply;
    // A null request skips the calculation and leaves Paths as the reply was constructed, whereas
    // a record without a route throws in RouteOf before the editor is called.
    if (request) reply.Paths = ToList(editor_.CalculateRoute(RouteOf(*request, action)));
    return ReplyEnvelope(identifier, action, reply);
}

}  // namespace host
