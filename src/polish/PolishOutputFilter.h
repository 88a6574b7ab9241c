#pragma once

#include <string>

namespace parlane {

// Filters one run's generated pieces as they arrive: invisible characters go at once, and the
// start of the output is held back until its first line is complete (or 80 characters long),
// so that a preamble line announcing the answer can be dropped before anyone sees it.
class PolishOutputFilter {
public:
    // The text to emit now; empty while the head is held back.
    std::string feed(std::string piece);
    // Whatever is still held back; called once when generation ends.
    std::string finish();

private:
    std::string headBuffer_;
    bool headPassed_ = false;
};

} // namespace parlane
