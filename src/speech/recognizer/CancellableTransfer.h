#pragma once
// Transfers report a stop as a cancelled URL error; the package reports it as a CancellationError.

#include "speech/common/CancellationError.h"

#include "platform/http/HttpError.h"

namespace murmurik {

template <typename Transfer>
auto cancellable(Transfer&& transfer)
{
    try {
        return transfer();
    } catch (const parlane::platform::HttpError& error) {
        if (error.code() == parlane::platform::UrlErrorCode::cancelled)
            throw CancellationError();
        throw;
    }
}

} // namespace murmurik
