#pragma once
// The page's "editor" actions: the route editor's list, routes handed to the page, the
// calculations while a route is edited, saving, and the routes folder.
//
//   "initialize"       EditorInitializeResponseModel      {Routes}
//   "newroute"         EditorGetRouteResponseModel        {Route: the result}
//   "getroute"         EditorGetRouteResponseModel        ReceiverStringData (the name)
//   "saveroute"        EditorSaveRouteResponseModel       ReceiverRouteData
//   "calculatepoint"   EditorCalculatePointResponseModel  ReceiverCalculatePositionData
//   "calculateroute"   EditorCalculateRouteResponseModel  ReceiverRouteData
//   "openroutefolder"  opens the folder; no reply
//
// Data holding the JSON literal null is answered without calling the editor: "Wrong values"
// for the route results, no point and an empty list, or no paths.
#include <optional>
#include <string>

#include "engine/routes/iroute_editor_service.h"

namespace host {

class EditorIdentifierService {
public:
    explicit EditorIdentifierService(engine::IRouteEditorService& editor);

    // The reply envelope's JSON text, or nothing for an action it does not know and for
    // "openroutefolder". `identifier` and `action` come lower-cased; `data` is read only by the
    // actions with a request record, which throw when it is missing or not that record, and
    // when the record holds no route or no point.
    std::optional<std::string> Execute(const std::string& identifier, const std::string& action,
                                       const std::optional<std::string>& data);

    std::string Initialize(const std::string& identifier, const std::string& action);
    std::string NewRoute(const std::string& identifier, const std::string& action);
    std::string GetRoute(const std::string& identifier, const std::string& action,
                         const std::optional<std::string>& data);
    std::string SaveRoute(const std::string& identifier, const std::string& action,
                          const std::optional<std::string>& data);
    std::string CalculatePoint(const std::string& identifier, const std::string& action,
                               const std::optional<std::string>& data);
    std::string CalculateRoute(const std::string& identifier, const std::string& action,
                               const std::optional<std::string>& data);

private:
    engine::IRouteEditorService& editor_;
};

}  // namespace host
