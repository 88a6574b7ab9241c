#pragma once
// The text of the exception that `work` throws, or "no error".

#include <exception>
#include <optional>
#include <string>

namespace parlane::testing {

template <typename Work>
std::string errorText(Work&& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// The exception of type Error that `work` throws; nothing when it throws none (other types pass through).
template <typename Error, typename Work>
std::optional<Error> caught(Work&& work)
{
    try {
        work();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace parlane::testing
