#pragma once
// Where the elements of a list go when they are handed over as they are read instead of being
// gathered first: for lists too large to hold twice, read straight into their final form.
#include <span>

namespace contract {

template <class T>
class ElementSink {
public:
    // The list is null.
    virtual void Null() = 0;
    // A list starts; it replaces an earlier one.
    virtual void Start() = 0;
    // The list's next elements, in order.
    virtual void Append(std::span<const T> elements) = 0;
    // The list is complete.
    virtual void End() = 0;

protected:
    ~ElementSink() = default;
};

// A record member that holds no list: the list read for it goes to its sink. Read only.
template <class T>
struct StreamedList {
    ElementSink<T>* Sink = nullptr;
};

}  // namespace contract
