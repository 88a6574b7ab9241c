#pragma once

#include "platform/clipboard/Clipboard.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane::platform {

// An in-memory clipboard; it can also hold an image.
class FakeClipboard final : public Clipboard {
public:
    // While set, writes change nothing, as when another program holds a newer claim.
    bool refusesClaims = false;
    // While set, another program takes over every text written at once with a copy of it, as a clipboard manager
    // does: the clipboard reads the same, but it is no longer ours.
    bool takesOverEveryCopy = false;
    // Every claim made, in order: the text, or none for a clear. A clear before a text leaves a moment with no
    // owner, which a clipboard manager that refills an emptied clipboard can win.
    std::vector<std::optional<std::string>> claims;

    std::optional<std::string> text() const override { return text_; }
    void setText(std::string text) override
    {
        claims.emplace_back(text);
        if (refusesClaims)
            return;
        text_ = std::move(text);
        hasImage_ = false;
        takenOver_ = takesOverEveryCopy;
    }
    void clear() override
    {
        claims.emplace_back(std::nullopt);
        if (refusesClaims)
            return;
        text_.reset();
        hasImage_ = false;
    }
    bool holds(const std::string& text) const override { return !takenOver_ && text_ == text; }
    // The windows whose programs have read the text now there (a paste into them has taken it), and the processes
    // that read it on connections of their own (who they are to the window's program is the X11 clipboard's to tell).
    std::vector<unsigned long> readers;
    std::vector<pid_t> readerProcesses;
    bool readBy(unsigned long window, pid_t process = 0, std::optional<std::uint64_t> = {}) const override
    {
        return std::find(readers.begin(), readers.end(), window) != readers.end() ||
            (process > 0 && std::find(readerProcesses.begin(), readerProcesses.end(), process) !=
                 readerProcesses.end());
    }
    // While set, readBy knows of every reader, as an X server's clipboard does.
    bool knowsWhoReads = false;
    bool knowsReaders() const override { return knowsWhoReads; }
    // The windows whose programs asked for the text in a form that cannot hold it, and were refused.
    std::vector<unsigned long> refused;
    bool refusedTo(unsigned long window) const override
    {
        return !readBy(window) && std::find(refused.begin(), refused.end(), window) != refused.end();
    }
    // Records what the clipboard held when it was handed over, as a clipboard manager would copy it.
    QCoro::Task<HandOver> handOverToManager(Clock&) override
    {
        handedOver.push_back(text_);
        co_return text_ ? HandOver::saved : HandOver::notOurs;
    }
    std::vector<std::optional<std::string>> handedOver;
    // The primary selection: another of these.
    FakeClipboard* primarySelection() override
    {
        if (!primary_)
            primary_ = std::make_unique<FakeClipboard>();
        return primary_.get();
    }
    void setImage()
    {
        text_.reset();
        hasImage_ = true;
    }
    bool hasImage() const { return hasImage_; }

private:
    std::optional<std::string> text_;
    bool hasImage_ = false;
    bool takenOver_ = false;
    std::unique_ptr<FakeClipboard> primary_;
};

} // namespace parlane::platform
