#pragma once
// The five record types of the store, in schema order, and the schema's version.

#include "platform/store/Schema.h"

namespace parlane {

platform::Schema recordSchema();

} // namespace parlane
