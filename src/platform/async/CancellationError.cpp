/*
 * Rethrows a stored exception and catches it by type, so CancellationError or anything derived
 * from it counts as a cancellation; a null pointer does not.
 */
#include "platform/async/CancellationError.h"

namespace parlane::platform {

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace parlane::platform
