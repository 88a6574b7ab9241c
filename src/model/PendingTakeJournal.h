#pragma once
// Takes that the history shows but the store could not save (a full disk), kept in a small file beside the store
// so that they outlive the process, however it ends. The file's room is taken when it is opened, while there is
// room, and every later write stays inside it: a full disk cannot refuse it. The next launch puts the takes back
// into the history and saves them once there is room; takes that did not fit are counted, and that launch logs
// how many were lost.
//
// The journal follows the context: whenever takes change, it holds the takes inserted and not yet saved (nothing
// once a save has stored them), so a take deleted before it was saved does not come back. The file is read as
// outside input: bounded, checked, and anything it does not hold in full is ignored. Main thread, like the context.

#include "platform/async/Signal.h"
#include "platform/files/FileDescriptor.h"
#include "platform/store/Entity.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlane {

namespace platform {
class ModelContext;
} // namespace platform

class PendingTakeJournal {
public:
    // The room of one copy of the takes; the file holds two, written in turn, so that a write cut short leaves the
    // other whole.
    static constexpr std::size_t kSlotBytes = 128 * 1024;

    // One take: its stored fields by name.
    using Fields = std::vector<std::pair<std::string, platform::Value>>;
    struct Contents {
        std::vector<Fields> takes;
        std::uint32_t lost = 0; // takes that did not fit
        friend bool operator==(const Contents&, const Contents&) = default;
    };

    // The file beside a store file.
    static std::filesystem::path fileBeside(const std::filesystem::path& store);
    // The newest whole copy in a journal file; nothing when it holds none.
    static std::optional<Contents> read(const std::filesystem::path& file);

    // Opens the file (made, with its room, when missing), puts the takes it holds back into the context (those
    // the history has not got) and saves them, logging how many came back and how many were lost, then follows
    // `context`. A journal that cannot be opened or given its room keeps nothing, with a log line.
    PendingTakeJournal(std::filesystem::path file, platform::ModelContext& context);
    ~PendingTakeJournal();
    PendingTakeJournal(const PendingTakeJournal&) = delete;
    PendingTakeJournal& operator=(const PendingTakeJournal&) = delete;

    // Writes the context's unsaved takes now (it also happens by itself whenever takes change or a save ends).
    void sync();
    // Whether the file and its room are there.
    bool keeps() const { return bool(descriptor_); }

    // One copy as stored: a header (tag, version, sequence number, length and checksum of what follows) and the
    // takes. encode fits as many whole takes as `capacity` allows and counts the rest as lost (`lost` gets the
    // count the copy holds).
    static std::string encode(const Contents& contents, std::uint64_t sequence, std::size_t capacity = kSlotBytes,
                              std::uint32_t* lost = nullptr);
    // The sequence number and takes of a copy; nothing when it is not one whole copy of ours.
    static std::optional<std::pair<std::uint64_t, Contents>> decode(std::string_view bytes);

private:
    void restore();
    void write(const Contents& contents);

    std::filesystem::path file_;
    platform::ModelContext& context_;
    platform::FileDescriptor descriptor_;
    std::uint64_t sequence_ = 0;
    Contents found_;    // what the file held when it was opened
    bool empty_ = true; // the newest copy holds no take and no loss
    std::vector<platform::Connection> connections_;
};

} // namespace parlane
