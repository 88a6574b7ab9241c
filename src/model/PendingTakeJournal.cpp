/*
 * Keeps the takes the context has inserted but not saved in a fixed-size file of two slots, and
 * puts them back on the next start. encode turns takes into a checked byte copy, and decode
 * validates one. The constructor reserves both slots, reads the newest whole copy and calls
 * restore. restore inserts and saves the takes the history lacks, then subscribes sync to the
 * context's changes and saves. sync gathers the unsaved inserts, and write puts them into the slot
 * that does not hold the newest copy, so a write cut short leaves the previous copy whole.
 */
#include "model/PendingTakeJournal.h"

#include "model/DictationSession.h"
#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"
#include "platform/log/Logger.h"
#include "platform/store/ModelContext.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace parlane {

namespace fs = std::filesystem;

namespace {

constexpr char kJournalTag[4] = {'P', 'L', 'T', 'J'};
constexpr std::uint32_t kVersion = 1;
// Tag 4, version 4, sequence 8, payload length 4, reserved 4 and checksum 8 bytes make these 32;
// encode and decode both rely on that layout.
constexpr std::size_t kHeaderBytes = 32;
// More fields than a take has, and longer names than its fields have: not a copy of ours.
constexpr std::size_t kMaxFields = 256;
constexpr std::size_t kMaxNameBytes = 256;

// One byte after each field name that says which value, if any, follows it.
enum class Kind : std::uint8_t { null = 0, integer = 1, real = 2, text = 3 };

const platform::Logger& journalLog()
{
    static const platform::Logger logger("history");
    return logger;
}

// Covers only the payload, so decode rejects a copy whose takes were torn or altered even when its
// header is intact.
std::uint64_t checksum(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Writes the low byte first whatever the host's byte order; Reader::get puts the bytes back
// together the same way.
template <class T>
void put(std::string& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(char((std::uint64_t(value) >> (8 * i)) & 0xff));
}

// Reads what encode wrote, never past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <class T>
    bool get(T& value)
    {
        // at_ never passes the end, so this subtraction cannot wrap; a short read fails and leaves
        // the position where it was.
        if (bytes_.size() - at_ < sizeof(T))
            return false;
        std::uint64_t raw = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            raw |= std::uint64_t(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += sizeof(T);
        value = T(raw);
        return true;
    }
    bool text(std::size_t size, std::string& value)
    {
        if (bytes_.size() - at_ < size)
            return false;
        value.assign(bytes_.substr(at_, size));
        at_ += size;
        return true;
    }
    // decode uses this to refuse a payload with bytes left over after the last take.
    bool done() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Writes a field count, then for each field a name length, the name, a kind byte and the value.
// The count and the names are cut to the bounds decodeTake accepts, and a NaN real falls through
// to null, because decodeTake refuses NaN.
std::string encodeTake(const PendingTakeJournal::Fields& fields)
{
    std::string out;
    put<std::uint16_t>(out, std::uint16_t(std::min(fields.size(), kMaxFields)));
    for (std::size_t i = 0; i < fields.size() && i < kMaxFields; ++i) {
        const auto& [name, value] = fields[i];
        const std::string_view shortName = std::string_view(name).substr(0, kMaxNameBytes);
        put<std::uint16_t>(out, std::uint16_t(shortName.size()));
        out += shortName;
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            put(out, Kind::integer);
            put(out, std::uint64_t(*integer));
        } else if (const auto* real = std::get_if<double>(&value); real && !std::isnan(*real)) {
            put(out, Kind::real);
            put(out, std::bit_cast<std::uint64_t>(*real));
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            put(out, Kind::text);
            put<std::uint32_t>(out, std::uint32_t(text->size()));
            out += *text;
        } else {
            put(out, Kind::null);
        }
    }
    return out;
}

// Appends to fields as it goes and fails on the first short read, unknown kind, or count or name
// length over its bound; decode then drops the whole copy, so a half-filled fields is never used.
bool decodeTake(Reader& in, PendingTakeJournal::Fields& fields)
{
    std::uint16_t count = 0;
    if (!in.get(count) || count > kMaxFields)
        return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t nameSize = 0;
        std::string name;
        std::uint8_t kind = 0;
        if (!in.get(nameSize) || nameSize > kMaxNameBytes || !in.text(nameSize, name) || !in.get(kind))
            return false;
        platform::Value value;
        switch (Kind(kind)) {
        case Kind::null: break;
        case Kind::integer: {
            std::uint64_t raw = 0;
            if (!in.get(raw))
                return false;
            value = std::int64_t(raw);
            break;
        }
        case Kind::real: {
            std::uint64_t raw = 0;
            if (!in.get(raw) || std::isnan(std::bit_cast<double>(raw)))
                return false;
            value = std::bit_cast<double>(raw);
            break;
        }
        case Kind::text: {
            std::uint32_t size = 0;
            std::string text;
            if (!in.get(size) || !in.text(size, text))
                return false;
            value = std::move(text);
            break;
        }
        default: return false;
        }
        fields.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

// One pair per field the entity declares, in that order, so that takeOf can look each one up by
// name.
PendingTakeJournal::Fields fieldsOf(const DictationSession& take)
{
    PendingTakeJournal::Fields fields;
    for (const platform::Field& field : DictationSession::entity().fields)
        fields.emplace_back(field.name, field.get(take));
    return fields;
}

// A value of the kind the field stores, as the store would give it back.
bool fits(const platform::Field& field, const platform::Value& value)
{
    // Integer and text fields take null only when they are optional; a real field takes anything
    // but text, null included, because encodeTake writes NaN as null.
    switch (field.type) {
    case platform::ColumnType::integer: return std::holds_alternative<std::int64_t>(value) || (field.optional && std::holds_alternative<std::monostate>(value));
    case platform::ColumnType::real: return !std::holds_alternative<std::string>(value); // NULL is a NaN written
    case platform::ColumnType::text: return std::holds_alternative<std::string>(value) || (field.optional && std::holds_alternative<std::monostate>(value));
    }
    // Any other column type matches nothing, so takeOf drops the take.
    return false;
}

// A take made from the fields of a copy; none without a valid id, or with a value that no take of ours holds.
std::shared_ptr<DictationSession> takeOf(const PendingTakeJournal::Fields& fields)
{
    const platform::Entity& entity = DictationSession::entity();
    auto take = std::static_pointer_cast<DictationSession>(entity.makeBlank());
    // Set only by an id that parses; a copy without one yields no take, since restore looks each
    // take up by its id.
    bool identified = false;
    for (const auto& [name, value] : fields) {
        const int index = entity.fieldIndex(name);
        if (index < 0)
            continue; // a field of another version
        if (!fits(entity.fields[std::size_t(index)], value))
            return nullptr;
        platform::Value stored = value;
        // The id is parsed and stored in the form Uuid::toString gives, and text that does not
        // parse rejects the whole take.
        if (name == "id") {
            const auto* text = std::get_if<std::string>(&value);
            const auto id = text ? platform::Uuid::fromString(*text) : std::nullopt;
            if (!id)
                return nullptr;
            stored = id->toString();
            identified = true;
        }
        // When a name appears twice the later value wins; fields the copy lacks keep the values
        // makeBlank gave them.
        entity.fields[std::size_t(index)].set(*take, stored);
    }
    return identified ? take : nullptr;
}

// The newest whole copy in an open journal, each read within its room whatever the file's size.
std::optional<std::pair<std::uint64_t, PendingTakeJournal::Contents>> newestCopy(int descriptor)
{
    // Each slot is read with one pread of at most kSlotBytes, so nothing past the two slots is
    // read. A short read or a failed read only makes that slot's copy unusable.
    std::string slot(PendingTakeJournal::kSlotBytes, '\0');
    std::optional<std::pair<std::uint64_t, PendingTakeJournal::Contents>> newest;
    for (std::size_t index = 0; index < 2; ++index) {
        const ssize_t count = ::pread(descriptor, slot.data(), slot.size(), off_t(index * slot.size()));
        auto copy =
            count > 0 ? PendingTakeJournal::decode(std::string_view(slot.data(), std::size_t(count))) : std::nullopt;
        // The higher sequence number wins; on a tie the copy at offset zero stays.
        if (copy && (!newest || copy->first > newest->first))
            newest = std::move(copy);
    }
    return newest;
}

// Count with its noun for the log lines, such as "1 take" or "3 takes".
std::string plural(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " take" : " takes");
}

} // namespace

// Appends to the whole path, so default.store becomes default.store.pending in the same folder.
fs::path PendingTakeJournal::fileBeside(const fs::path& store)
{
    return fs::path(store.string() + ".pending");
}

std::string PendingTakeJournal::encode(const Contents& contents, std::uint64_t sequence, std::size_t capacity,
                                       std::uint32_t* lostCount)
{
    std::string takes;
    std::uint32_t kept = 0;
    std::uint32_t lost = contents.lost;
    for (const Fields& take : contents.takes) {
        const std::string bytes = encodeTake(take);
        // The 8 is the payload's lost and kept counts. A take that does not fit is counted as
        // lost, and later, smaller takes are still tried. With a capacity of 131072, the takes get
        // 131032 bytes.
        if (kHeaderBytes + 8 + takes.size() + bytes.size() > capacity) {
            ++lost;
            continue;
        }
        takes += bytes;
        ++kept;
    }
    // This includes the losses the contents already carried, so write finds the new ones by
    // subtracting.
    if (lostCount)
        *lostCount = lost;
    std::string payload;
    put(payload, lost);
    put(payload, kept);
    payload += takes;

    std::string out(kJournalTag, sizeof kJournalTag);
    put(out, kVersion);
    put(out, sequence);
    put<std::uint32_t>(out, std::uint32_t(payload.size()));
    // The reserved word is always zero, and decode refuses any other value.
    put<std::uint32_t>(out, 0);
    put(out, checksum(payload));
    return out + payload;
}

std::optional<std::pair<std::uint64_t, PendingTakeJournal::Contents>> PendingTakeJournal::decode(std::string_view bytes)
{
    // bytes may be a whole slot with zero padding after the copy; the length in the header picks
    // out the payload, and the rest is ignored.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kJournalTag, sizeof kJournalTag) != 0)
        return std::nullopt;
    Reader header(bytes.substr(sizeof kJournalTag, kHeaderBytes - sizeof kJournalTag));
    std::uint32_t version = 0;
    std::uint64_t sequence = 0;
    std::uint32_t length = 0;
    std::uint32_t reserved = 0;
    std::uint64_t sum = 0;
    // The length must fit inside what was read, so a copy cut off by a short read is refused
    // before its checksum is computed.
    if (!header.get(version) || !header.get(sequence) || !header.get(length) || !header.get(reserved) ||
        !header.get(sum) || version != kVersion || reserved != 0 || length > bytes.size() - kHeaderBytes)
        return std::nullopt;
    const std::string_view payload = bytes.substr(kHeaderBytes, length);
    if (checksum(payload) != sum)
        return std::nullopt;
    Reader in(payload);
    Contents contents;
    std::uint32_t count = 0;
    if (!in.get(contents.lost) || !in.get(count))
        return std::nullopt;
    // Each successful take uses at least two bytes, so a count larger than the payload ends in a
    // failed read rather than a long loop.
    for (std::uint32_t i = 0; i < count; ++i) {
        Fields take;
        if (!decodeTake(in, take))
            return std::nullopt;
        contents.takes.push_back(std::move(take));
    }
    if (!in.done())
        return std::nullopt;
    return std::pair(sequence, std::move(contents));
}

std::optional<PendingTakeJournal::Contents> PendingTakeJournal::read(const fs::path& file)
{
    std::error_code ignored;
    // Refuses a symbolic link. A failure to open or to decode yields nothing, and its reason is
    // not reported.
    const auto opened = platform::ReadableFile::open(file, ignored, platform::ReadableFile::Links::refuse);
    auto newest = opened ? newestCopy(opened->descriptor()) : std::nullopt;
    if (!newest)
        return std::nullopt;
    return std::move(newest->second);
}

PendingTakeJournal::PendingTakeJournal(fs::path file, platform::ModelContext& context)
    : file_(std::move(file)), context_(context)
{
    std::error_code error;
    bool created = false;
    // created tells whether this call made the file, so that a failed reservation can remove it
    // again.
    auto opened = platform::ReadableFile::openForWriting(file_, {}, error, &created);
    if (!opened) {
        journalLog().error("cannot open " + file_.string() +
                           ", where takes wait that cannot be saved yet: " + error.message());
    } else {
        platform::keepPrivate(opened->descriptor(), file_);
        // A file that already held a copy continues its sequence, so the first write goes to the
        // other slot.
        if (auto newest = newestCopy(opened->descriptor())) {
            sequence_ = newest->first;
            found_ = std::move(newest->second);
            empty_ = found_.takes.empty() && found_.lost == 0;
        }
        // The room for both copies, taken now, while there is room: later writes only write over it.
        const std::string zeros(64 * 1024, '\0');
        const bool grows = opened->size() < std::int64_t(2 * kSlotBytes);
        bool reserved = true;
        // Fills with zeros from the current end up to two slots, in chunks of 64 KiB, retrying
        // after a signal and advancing past short writes. A 40000-byte file gets chunks ending at
        // 105536, 171072 and 236608, then 25536 bytes to reach 262144. A file that is already long
        // enough gets nothing.
        for (off_t at = off_t(opened->size()); at < off_t(2 * kSlotBytes);) {
            const std::size_t size = std::min(zeros.size(), std::size_t(2 * kSlotBytes - std::size_t(at)));
            const ssize_t count = ::pwrite(opened->descriptor(), zeros.data(), size, at);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                reserved = false;
                journalLog().error("no room for " + file_.string() + ", where takes wait that cannot be saved yet: " +
                                   std::error_code(errno, std::generic_category()).message());
                break;
            }
            at += count;
        }
        // A file that grew must be flushed before its room counts as reserved. Without a
        // descriptor the journal keeps nothing, and a file made by this call is removed; an older
        // file stays with the copy it holds.
        if (reserved && (!grows || ::fdatasync(opened->descriptor()) == 0))
            descriptor_.reset(std::move(*opened).release());
        else if (created)
            ::unlink(file_.c_str());
    }
    // Runs even when the file could not be kept, so the takes read from it still go back into the
    // history.
    restore();
}

PendingTakeJournal::~PendingTakeJournal()
{
    // Drops the subscriptions before any member is destroyed, since their callbacks call sync
    // through this.
    connections_.clear();
}

void PendingTakeJournal::restore()
{
    if (found_.lost > 0)
        journalLog().error("lost " + plural(found_.lost) +
                           " that could not be saved before Parlane last ended: they did not fit in " + file_.string());
    std::size_t restored = 0;
    for (const Fields& fields : found_.takes) {
        const auto take = takeOf(fields);
        if (!take) {
            journalLog().error("a take in " + file_.string() + " is damaged and left out");
            continue;
        }
        try {
            const auto same =
                platform::FetchDescriptor<DictationSession>().where("id", platform::Comparison::equal, take->id());
            if (context_.fetchCount(same) > 0)
                continue; // saved after all, just before the process ended
        } catch (const std::exception& error) {
            // The file keeps them for the next launch: nothing is written to it this run.
            journalLog().error("cannot look for waiting takes in the history: " + std::string(error.what()));
            // Without the descriptor every later sync returns at once, which is what leaves the
            // file as it was.
            descriptor_.reset();
            return;
        }
        context_.insert(take);
        ++restored;
    }
    // If the save below fails, the restored takes stay as unsaved inserts, and the sync at the end
    // writes them back into the file.
    found_ = {};
    if (restored > 0) {
        try {
            context_.save();
            journalLog().notice("saved " + plural(restored) + " that could not be saved before Parlane last ended");
        } catch (const std::exception& error) {
            journalLog().warning("could not save yet " + plural(restored) +
                                 " kept from before Parlane last ended: " + error.what());
        }
    }
    // Subscribes only once. A change to takes and the end of a save both call sync, which finds no
    // unsaved inserts after a save and so empties the copy.
    if (connections_.empty()) {
        connections_.push_back(context_.observe<DictationSession>([this] { sync(); }));
        const auto saved = QObject::connect(&context_, &platform::ModelContext::didSave, [this] { sync(); });
        connections_.emplace_back([saved] { QObject::disconnect(saved); });
    }
    // This first write replaces the copy read at opening, so a loss found there is logged once and
    // not carried into the file again.
    sync();
}

void PendingTakeJournal::sync()
{
    if (!descriptor_)
        return;
    Contents now;
    for (const auto& take : context_.unsavedInserts<DictationSession>())
        now.takes.push_back(fieldsOf(*take));
    // Skips the write when both the context and the newest copy are empty. Right after takes are
    // saved the copy still holds them, so exactly one empty copy gets written.
    if (now.takes.empty() && empty_)
        return;
    write(now);
}

void PendingTakeJournal::write(const Contents& contents)
{
    const std::uint64_t next = sequence_ + 1;
    std::uint32_t lost = 0;
    const std::string bytes = encode(contents, next, kSlotBytes, &lost);
    // The copy goes to slot next % 2, never to the slot holding the newest copy: sequence 1 lands
    // at offset 131072, sequence 2 at offset 0, and sequence 3 at 131072 again.
    const off_t at = off_t((next % 2) * kSlotBytes);
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count =
            ::pwrite(descriptor_.get(), bytes.data() + written, bytes.size() - written, at + off_t(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            journalLog().error(
                "cannot write " + file_.string() + " (" + std::error_code(errno, std::generic_category()).message() +
                "): " + plural(contents.takes.size()) + " waiting to be saved would be lost if Parlane ended now");
            // Returning before sequence_ advances sends the next write to this same slot, so the
            // last whole copy is left untouched.
            return;
        }
        written += std::size_t(count);
    }
    // A failed flush is only logged; the copy still counts as written, and the sequence advances.
    if (::fdatasync(descriptor_.get()) != 0)
        journalLog().warning("cannot flush " + file_.string() + ": " +
                             std::error_code(errno, std::generic_category()).message());
    sequence_ = next;
    empty_ = contents.takes.empty() && contents.lost == 0;
    // contents.lost is zero when called from sync, so any loss counted here is a take this write
    // could not fit.
    if (lost > contents.lost)
        journalLog().error("no room in " + file_.string() + " for " + plural(lost - contents.lost) +
                           " waiting to be saved: lost if Parlane ended now");
}

} // namespace parlane
