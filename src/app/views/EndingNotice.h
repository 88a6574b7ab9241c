#pragma once
// A start that ends before it has a window of its own (another Parlane holds the Library and does not answer) says
// why on standard error. Started from a desktop menu, nobody reads that: when standard error is no terminal, the
// sentence also shows in a small message window. A platform that shows no window to anyone (offscreen, minimal)
// keeps to standard error. Main thread, once the application object is made.

#include <string>

namespace parlane {

// Whether the sentence said on `standardError` also needs the window.
bool endingNeedsWindow(int standardError);

// Shows `sentence` in a message window of its own and returns once the user has closed it.
void showEndingNotice(const std::string& title, const std::string& sentence);

} // namespace parlane
