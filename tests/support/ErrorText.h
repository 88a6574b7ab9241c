#pragma once
// The text of the exception that `work` throws, or "no error".

#include <exception>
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

} // namespace parlane::testing
