#include "routing/storage/stored_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace routing {
namespace {

// A view that alone keeps its storage alive, as an array read from a file is once the arrays
// that shared its storage have changed.
StoredArray<int> SoleViewOf(std::vector<int> values) {
    const auto storage = std::make_shared<const std::vector<int>>(std::move(values));
    return StoredArray<int>(storage, std::span<const int>(*storage));
}

TEST(StoredArray, ChangesMayTakeValuesOfTheArrayItself) {
    struct Case {
        const char* name;
        std::function<void(StoredArray<int>&)> change;
        std::vector<int> after;  // of the array 1, 2, 3
    };
    const Case cases[] = {
        {"Set", [](StoredArray<int>& a) { a.Set(0, a[2]); }, {3, 2, 3}},
        {"Resize", [](StoredArray<int>& a) { a.Resize(5, a[1]); }, {1, 2, 3, 2, 2}},
        {"Append one", [](StoredArray<int>& a) { a.Append(a[0]); }, {1, 2, 3, 1}},
        {"Append all", [](StoredArray<int>& a) { a.Append(a.Span()); }, {1, 2, 3, 1, 2, 3}},
        {"Append a part",
         [](StoredArray<int>& a) { a.Append(a.Span().subspan(1)); },
         {1, 2, 3, 2, 3}},
    };
    for (const Case& c : cases) {
        for (const bool view : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (view ? " on a view" : " on a vector of its own"));
            StoredArray<int> array = SoleViewOf({1, 2, 3});
            if (!view) array.Set(1, 2);
            c.change(array);
            EXPECT_EQ(std::vector<int>(array.begin(), array.end()), c.after);
        }
    }
}

}  // namespace
}  // namespace routing
