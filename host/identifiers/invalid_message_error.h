#pragma once
// A page or overlay message that names no identifier or action, or an action whose data is
// missing or unusable. The message gets no reply.
#include <stdexcept>

namespace host {

class InvalidMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace host
