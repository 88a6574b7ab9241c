#pragma once

#include "platform/clipboard/Clipboard.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // While set, a read aside answers what the clipboard held when it was asked only once this ends (the owner's
    // answer on its way back).
    std::function<QCoro::Task<void>()> readTakes;
    QCoro::Task<std::optional<std::string>> textAside() const override
    {
        std::optional<std::string> asked = text_;
        if (readTakes) {
            auto taking = readTakes();
            co_await std::move(taking);
        }
        co_return asked;
    }
    void setText(std::string text) override
    {
        claims.emplace_back(text);
        if (refusesClaims) {
            ours_ = false;
            return;
        }
        newClaim();
        text_ = std::move(text);
        hasImage_ = false;
        takenOver_ = takesOverEveryCopy;
        ours_ = !takenOver_;
    }
    void clear() override
    {
        claims.emplace_back(std::nullopt);
        if (refusesClaims)
            return;
        newClaim();
        text_.reset();
        hasImage_ = false;
        ours_ = false;
    }
    bool holds(const std::string& text) const override { return !takenOver_ && text_ == text; }
    Claim claim() const override { return ours_ && !takenOver_ ? claim_ : 0; }
    // The number of the last claim made (ours or taken over since).
    Claim lastClaim() const { return claim_; }
    std::uint64_t markPasteChord() override { return claim_; }
    // The windows whose programs have read the text of the last claim (a paste into them has taken it), and the
    // processes that read it on connections of their own (who they are to the window's program is the X11
    // clipboard's to tell); those of earlier claims are kept with them.
    std::vector<unsigned long> readers;
    std::vector<pid_t> readerProcesses;
    bool readBy(Claim claim, unsigned long window, pid_t process = 0, std::optional<std::uint64_t> = {},
                std::string_view = {}) const override
    {
        const Readers& of = readersOf(claim);
        return std::find(of.windows.begin(), of.windows.end(), window) != of.windows.end() ||
            (process > 0 && std::find(of.processes.begin(), of.processes.end(), process) != of.processes.end());
    }
    // While set, readBy knows of every reader, as an X server's clipboard does.
    bool knowsWhoReads = false;
    bool knowsReaders() const override { return knowsWhoReads; }
    // The windows whose programs asked for the text in a form that cannot hold it, and were refused.
    std::vector<unsigned long> refused;
    bool refusedTo(Claim claim, unsigned long window) const override
    {
        const Readers& of = readersOf(claim);
        return !readBy(claim, window) && std::find(of.refused.begin(), of.refused.end(), window) != of.refused.end();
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
    struct Readers {
        std::vector<unsigned long> windows;
        std::vector<pid_t> processes;
        std::vector<unsigned long> refused;
    };
    void newClaim()
    {
        earlier_[claim_] = {std::move(readers), std::move(readerProcesses), std::move(refused)};
        readers.clear();
        readerProcesses.clear();
        refused.clear();
        ++claim_;
    }
    const Readers& readersOf(Claim claim) const
    {
        if (claim == claim_) {
            current_ = {readers, readerProcesses, refused};
            return current_;
        }
        static const Readers none;
        const auto found = earlier_.find(claim);
        return found == earlier_.end() ? none : found->second;
    }

    Claim claim_ = 0;
    bool ours_ = false;
    std::map<Claim, Readers> earlier_;
    mutable Readers current_;
    std::optional<std::string> text_;
    bool hasImage_ = false;
    bool takenOver_ = false;
    std::unique_ptr<FakeClipboard> primary_;
};

} // namespace parlane::platform
