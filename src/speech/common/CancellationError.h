#pragma once
// Thrown by a blocking call of the package whose cancel token was triggered.

#include <stdexcept>

namespace murmurik {

class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

} // namespace murmurik
