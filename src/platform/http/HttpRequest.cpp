/*
 * Tells whether a header name carries credentials, comparing names without regard to letter case.
 */
#include "platform/http/HttpRequest.h"

#include <strings.h>

namespace parlane::platform {

bool HttpRequest::isCredentialHeader(std::string_view name)
{
    for (std::string_view credential : {"authorization", "cookie", "proxy-authorization"}) {
        // The length check comes first, so "cookie2" (7 letters) never matches "cookie".
        if (name.size() == credential.size() && strncasecmp(name.data(), credential.data(), name.size()) == 0)
            return true;
    }
    return false;
}

} // namespace parlane::platform
