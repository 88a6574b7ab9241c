#pragma once
// A start that ends before it has a window of its own (another Parlane holds the Library and does not answer) says
// why, and the way on, on standard error. Started from a desktop menu, nobody reads that: when standard error is no
// terminal, the same text also shows in a small warning window. A platform that shows no window to anyone
// (offscreen, minimal) keeps to standard error. Main thread, once the application object is made.

#include <filesystem>
#include <optional>
#include <string>

namespace parlane {

// Why a start ends and the way on, and the Library folder it was started on.
struct Ending {
    std::string sentence;
    std::filesystem::path library;

    // As standard error says it: the sentence, then the folder on a line of its own.
    std::string text() const;
};

// Another Parlane, `process` when known, holds `library` and does not answer. A process that is stopped is told as
// such, with the way to let it go on, which keeps its work; one that runs and does not answer, with the way to end it.
Ending notResponding(std::optional<long> process, const std::filesystem::path& library);

// Whether what a start says on `standardError` also needs a window.
bool endingNeedsWindow(int standardError);

// Shows `ending` in a warning window titled `title` and returns once the user has closed it. The folder stands on a
// line of its own, wrapped only after a '/', never inside a folder's name.
void showEndingNotice(const std::string& title, const Ending& ending);

} // namespace parlane
