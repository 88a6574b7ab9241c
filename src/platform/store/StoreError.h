#pragma once
// The failure of a store operation: opening, fetching, counting or saving.

#include <stdexcept>
#include <string>

namespace parlane::platform {

class StoreError : public std::runtime_error {
public:
    // `code` is SQLite's result code, or 0 for failures of our own (injected, schema, version).
    explicit StoreError(const std::string& description, int code = 0)
        : std::runtime_error(description), code_(code) {}

    int code() const { return code_; }

private:
    int code_;
};

} // namespace parlane::platform
