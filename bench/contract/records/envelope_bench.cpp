// One page or overlay message as the system handles it: read the envelope, read its request
// record from Data, write the reply record and its envelope; against a plain parse of the same
// texts (envelope and payload) by nlohmann/json and by simdjson.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>

#include "contract/json/json.h"
#include "contract/records/editor_replies.h"
#include "contract/records/envelope.h"
#include "contract/records/requests.h"
#include "contract/records/settings_replies.h"

namespace {

// Data is a string that itself holds JSON, with its quotes escaped, so a reader has to parse
// twice: the envelope first, then the unescaped text of Data.
const std::string kDarkMode =
    R"({"Identifier":"settings","Action":"setdarkmode","Data":"{\"Value\":true}"})";
const std::string kCalculatePoint =
    R"({"Identifier":"editor","Action":"calculatepoint","Data":"{\"Value\":{\"Latitude\":55.7522200,)"
    R"(\"Longitude\":37.6155600},\"Previous\":{\"Latitude\":55.7501,\"Longitude\":37.6101},)"
    R"(\"Next\":{\"Latitude\":55.7544,\"Longitude\":37.6201}}"})";

// Reads the envelope, then the request from the envelope's Data, and echoes the request's Value in
// the reply; for kDarkMode that is true. The results are dereferenced unchecked, so a message
// passed here must have Identifier, Action and Data.
std::string AnswerDarkMode(std::string_view message) {
    auto envelope = contract::FromJson<contract::ReceiverModel>(message);
    auto request = contract::FromJson<contract::ReceiverBoolData>(*envelope->Data);
    contract::SettingsSetDarkModeResponseModel reply{
        contract::BoolResultDTO{true, request->Value, "Ok"}};
    // The inner ToJson turns the reply into text, which becomes the Data string of the outer
    // record and is escaped when that is written in turn.
    return contract::ToJson(
        contract::ReceiverModel{*envelope->Identifier, *envelope->Action, contract::ToJson(reply)});
}

std::string AnswerCalculatePoint(std::string_view message) {
    auto envelope = contract::FromJson<contract::ReceiverModel>(message);
    auto request = contract::FromJson<contract::ReceiverCalculatePositionData>(*envelope->Data);
    // The requested point goes in twice: alone, and in the middle of the list. For kCalculatePoint
    // the list's latitudes run 55.7501, 55.75222, 55.7544.
    contract::EditorCalculatePointResponseModel reply{
        request->Value, contract::MakeList<std::optional<contract::Position>>(
                            {request->Previous, request->Value, request->Next})};
    return contract::ToJson(
        contract::ReceiverModel{*envelope->Identifier, *envelope->Action, contract::ToJson(reply)});
}

void BM_Contract(benchmark::State& state, std::string (*answer)(std::string_view),
                 const std::string& message) {
    // Times reading and replying together, while the two parser benchmarks below stop after
    // reading. DoNotOptimize keeps the unused answer from being optimized away.
    for (auto _ : state) benchmark::DoNotOptimize(answer(message));
}

void BM_Nlohmann(benchmark::State& state, const std::string& message) {
    for (auto _ : state) {
        auto envelope = nlohmann::json::parse(message);
        // get_ref borrows the string inside envelope instead of copying it, and throws if Data is
        // not a string.
        auto payload = nlohmann::json::parse(envelope["Data"].get_ref<const std::string&>());
        benchmark::DoNotOptimize(payload);
    }
}

void BM_Simdjson(benchmark::State& state, const std::string& message) {
    simdjson::dom::parser parser;
    // A simdjson parser owns the document it returns, and its next parse invalidates that
    // document. The payload needs a second parser because its input, data, still points into the
    // first one's buffers. Both live outside the loop so that their buffers are reused.
    simdjson::dom::parser payloadParser;
    // simdjson reads a little past the end of its input, so the text is copied once into padded
    // storage, outside the timed loop.
    simdjson::padded_string text(message);
    for (auto _ : state) {
        simdjson::dom::element envelope = parser.parse(text);
        std::string_view data = envelope["Data"].get_string();
        simdjson::dom::element payload = payloadParser.parse(data);
        benchmark::DoNotOptimize(payload);
    }
}

// The second argument names the case, so the three ways of handling one message are listed as
// BM_Contract/setdarkmode, BM_Nlohmann/setdarkmode and BM_Simdjson/setdarkmode.
BENCHMARK_CAPTURE(BM_Contract, setdarkmode, &AnswerDarkMode, kDarkMode);
BENCHMARK_CAPTURE(BM_Nlohmann, setdarkmode, kDarkMode);
BENCHMARK_CAPTURE(BM_Simdjson, setdarkmode, kDarkMode);
BENCHMARK_CAPTURE(BM_Contract, calculatepoint, &AnswerCalculatePoint, kCalculatePoint);
BENCHMARK_CAPTURE(BM_Nlohmann, calculatepoint, kCalculatePoint);
BENCHMARK_CAPTURE(BM_Simdjson, calculatepoint, kCalculatePoint);

}  // namespace
