#pragma once
// A delivery run to its return on the main loop (the clipboard's reads go aside), for tests that look at its route.

#include "dictation/TextDelivery.h"

#include <QCoro/QCoroTask>

namespace parlane::testing {

inline DeliveryRoute delivered(QCoro::Task<DeliveryRoute> delivery)
{
    return QCoro::waitFor(std::move(delivery));
}

} // namespace parlane::testing
