#pragma once
// A platform error: a domain, a code and a user text (what()).
#include <exception>
#include <stdexcept>
#include <string>

namespace parlane::platform {

class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, long code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code)
    {
    }
    const std::string& domain() const { return domain_; }
    long code() const { return code_; }

private:
    std::string domain_;
    long code_;
};

// The description of a caught error: its what(), or "unknown error" for anything that is no std::exception.
inline std::string describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace parlane::platform
