#pragma once

namespace murmurik {

// Marks the package's namespace; it holds nothing.
struct Murmurik {};

} // namespace murmurik
