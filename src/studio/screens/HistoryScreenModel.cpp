/*
 * Keeps the History screen's takes as an ordered list of identities, newest first, and reads each
 * take only when it is asked for. The constructor reads the newest rows at once and the rest on a
 * worker; every change in the context re-reads the list, prunes the running search's result, then
 * starts the search again on a worker. The selection is held as both a row identity and a take's
 * id, so it survives re-reads, and it falls back to the first row. Deletion goes through a pending
 * question, export through a file chooser and then a worker, and every change to state ends in
 * `changed`.
 */
#include "studio/screens/HistoryScreenModel.h"

#include "catalog/CurrentAvailability.h"
#include "dictation/AudioRecorder.h"
#include "dictation/KeyBinds.h"
#include "model/PolishHistoryEntry.h"
#include "platform/async/CancellationError.h"
#include "platform/async/NotificationCenter.h"
#include "platform/async/Worker.h"
#include "platform/files/FileOps.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/language/NumberText.h"
#include "platform/language/UnicodeText.h"
#include "platform/log/Logger.h"
#include "platform/store/StoreError.h"
#include "studio/screens/HistoryFormatters.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace parlane {
namespace {

namespace fs = std::filesystem;

// Length of the line break starting at `i` (U+000A–U+000D, U+0085, U+2028, U+2029), else 0.
std::size_t lineBreakAt(const std::string& text, std::size_t i)
{
    // The caller keeps `i` below the text's size. In UTF-8, U+0085 is C2 85 and U+2028/U+2029 are
    // E2 80 A8/A9; a CR LF pair is seen as two breaks of one byte each.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(text[i + 2]);
        if (d == 0xA8 || d == 0xA9)
            return 3;
    }
    return 0;
}

// An empty relative path (no common root) or one starting with ".." lies outside; "." means the
// folder itself, which the caller checks apart.
bool isInside(const fs::path& child, const fs::path& folder)
{
    const auto rel = child.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

// Removes a take's recording only when it is a regular file (a link is not followed) inside the recordings
// folder (below `library`): the stored path is data, and a take carried over from elsewhere may name any file.
void removeRecording(const fs::path& file, const platform::Library& library)
{
    // symlink_status does not follow a link, and any error gives a type that is not regular, so a
    // missing file returns here.
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::regular)
        return;
    const fs::path folder = fs::canonical(AudioRecorder::recordingsFolderURL(library), error);
    if (error)
        return;
    // The parent is made canonical like the folder, so that both are compared in the same resolved
    // form.
    const fs::path parent = fs::canonical(fs::absolute(file, error).parent_path(), error);
    if (error || (parent != folder && !isInside(parent, folder)))
        return;
    fs::remove(file, error);
}

// Whether `text`, lower-cased, contains `query` (already lower-cased). Runs on every take a search reads, so the
// common all-ASCII text is lowered into a reused buffer instead of through ICU.
bool containsLowercased(std::string_view text, std::string_view query)
{
    // The query must already be lowered, as `query()` does; text with any non-ASCII byte goes
    // through the Unicode lowering instead.
    if (!platform::unicode::isAscii(text))
        return platform::unicode::lowercased(text).find(query) != std::string::npos;
    // thread_local, because searches run on worker threads: each thread lowers into its own
    // buffer.
    thread_local std::string lowered;
    lowered.assign(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lowered.find(query) != std::string::npos;
}

platform::FetchDescriptor<DictationSession> newestFirst()
{
    // Newest first, by `createdAt` in reverse.
    return platform::FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse);
}

} // namespace

// The count is never below the number of identities known, so a count read before more takes came
// in cannot hide any of them.
TakeList::TakeList(platform::ModelContext& context, std::vector<platform::PersistentIdentifier> identities,
                   std::size_t count)
    : context_(&context), identities_(std::move(identities)), count_(std::max(count, identities_.size()))
{
}

// An index past the known identities gives null even when it is within the count. A slot is read
// again when it is empty or was read in another context; on failure it keeps what it held, null
// for a take never read.
std::shared_ptr<DictationSession> TakeList::operator[](std::size_t index) const
{
    if (index >= identities_.size())
        return nullptr;
    if (read_.size() != identities_.size())
        read_.resize(identities_.size());
    auto& slot = read_[index];
    if (!slot || slot->modelContext() != context_) {
        try {
            slot = context_->model<DictationSession>(identities_[index]);
        } catch (const std::exception& error) {
            platform::Logger("History").error(std::string("reading a take failed: ") + error.what());
        }
    }
    return slot;
}

std::optional<std::size_t> TakeList::indexOf(const platform::PersistentIdentifier& identity) const
{
    const auto found = std::find(identities_.begin(), identities_.end(), identity);
    if (found == identities_.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - identities_.begin());
}

// `readFirstSessions` runs before the observer is set up, and `followKeyBinds` is connected to
// `changed` and also called once here, since no change has been emitted yet.
HistoryScreenModel::HistoryScreenModel(platform::ModelContext& context, platform::HotKeyKit& hotKeys,
                                       ModelRegistry& registry, platform::TaskScope* tasks, QObject* parent)
    : QObject(parent), context_(context), hotKeys_(hotKeys), registry_(registry), tasks_(tasks), prefsArray_(context),
      replacements_(context), dictationCap_(startDictationChord(hotKeys))
{
    readFirstSessions();
    context_.observe<DictationSession>(this, [this] {
        // The filtered takes go stale first, before anyone reads them again.
        readSessions();
        emit changed();
    });
    for (LiveQueryBase* query : std::initializer_list<LiveQueryBase*>{&prefsArray_, &replacements_})
        connect(query, &LiveQueryBase::changed, this, &HistoryScreenModel::changed);
    connect(this, &HistoryScreenModel::changed, this, &HistoryScreenModel::followKeyBinds);
    followKeyBinds();
    connect(
        &hotKeys_, &platform::HotKeyKit::refusedChordGrabbed, this,
        [this] {
            // The signal is queued, and the chord is read again only while the empty state follows
            // it.
            if (observingKeyBinds_)
                refreshDictationCap();
        },
        Qt::QueuedConnection);
}

HistoryScreenModel::~HistoryScreenModel()
{
    // The lifetime ends first, so that the guard in any task still running reads false before the
    // search and the read are cancelled.
    lifetime_.end();
    searchTask_.cancel();
    readTask_.cancel();
}

void HistoryScreenModel::readFirstSessions()
{
    // Bumping the run makes the screen repaint every row from the data.
    ++sessionsRun_;
    // The newest takes at once and every take on a worker: a long history shows, counted whole, before it has been
    // read.
    try {
        auto newest = context_.fetchIdentifiers(newestFirst().limit(kFirstRows));
        std::size_t count = newest.size();
        // A short page holds every take, so its size is the count; a full page may not, so the
        // store's count is asked for, clamped at zero.
        if (count == kFirstRows)
            count = static_cast<std::size_t>(std::max<std::int64_t>(0, context_.fetchCount<DictationSession>()));
        sessions_ = TakeList(context_, std::move(newest), count);
    } catch (const std::exception& error) {
        platform::Logger("History").error(std::string("reading the takes failed: ") + error.what());
    }
    refilter();
    // When every counted take is already known, no worker is started.
    if (sessions_.complete())
        return;
    readTask_ = platform::startIn(tasks_, [this, guard = lifetime_.guard()](std::stop_token stop) -> QCoro::Task<void> {
        std::vector<platform::PersistentIdentifier> all;
        try {
            all = co_await context_.fetchIdentifiersAside(newestFirst(), stop);
        } catch (const std::exception& error) {
            if (!guard || stop.stop_requested())
                co_return;
            platform::Logger("History").error(std::string("reading the takes failed: ") + error.what());
            // A failed full read leaves only the takes already known, as a complete list.
            all = sessions_.identities();
        }
        if (!guard || stop.stop_requested())
            co_return;
        ++sessionsRun_;
        sessions_ = TakeList(context_, std::move(all));
        // Under a search, the search's own result stays in view; without one, the filtered list
        // follows the full one.
        if (query().empty())
            filtered_.emplace(sessions_);
        emit changed();
    });
}

void HistoryScreenModel::readSessions()
{
    // Cancelled so that a full read begun earlier cannot overwrite this newer list; the
    // polished-take answer is cached, so it is cleared too.
    readTask_.cancel();
    ++sessionsRun_;
    hasPolished_.reset();
    try {
        sessions_ = TakeList(context_, context_.fetchIdentifiers(newestFirst()));
    } catch (const std::exception& error) {
        // A list that cannot be read keeps what it showed.
        platform::Logger("History").error(std::string("reading the takes failed: ") + error.what());
    }
    // Until the search has run again, its takes that are gone no longer show.
    if (filtered_ && !filtered_->empty() && !query().empty()) {
        // Takes are matched by their `row` field alone. Say the search showed rows 4, 7 and 9 and
        // 7 is gone: the list becomes 4 and 9, and it is rebuilt only when something was dropped.
        std::unordered_set<std::int64_t> rows;
        rows.reserve(sessions_.size());
        for (const auto& identity : sessions_.identities())
            rows.insert(identity.row);
        auto kept = filtered_->identities();
        std::erase_if(kept, [&rows](const platform::PersistentIdentifier& identity) { return !rows.contains(identity.row); });
        if (kept.size() != filtered_->size())
            filtered_.emplace(context_, std::move(kept));
    }
    refilter();
}

std::string HistoryScreenModel::query() const
{
    // Trimmed before lowering, so a search of only spaces counts as no search.
    return platform::unicode::lowercased(platform::unicode::trimWhitespaceAndNewlines(search_));
}

void HistoryScreenModel::refilter()
{
    // The previous search stops before a new one can replace it; an empty query makes the filtered
    // list the full one at once, with no worker.
    searchTask_.cancel();
    ++filterRuns_;
    std::string lowered = query();
    if (lowered.empty()) {
        filtered_.emplace(sessions_);
        return;
    }
    // Runs on a worker: a newer search stops it, and the takes of the last finished search show meanwhile.
    auto descriptor = newestFirst().whereAnyText(
        {"rawTranscript", "polishedText"},
        [lowered = std::move(lowered)](std::string_view text) { return containsLowercased(text, lowered); });
    searchTask_ = platform::startIn(tasks_, [this, guard = lifetime_.guard(), descriptor = std::move(descriptor)](std::stop_token stop) -> QCoro::Task<void> {
        std::vector<platform::PersistentIdentifier> found;
        try {
            found = co_await context_.fetchIdentifiersAside(descriptor, stop);
        } catch (const std::exception& error) {
            if (!guard || stop.stop_requested())
                co_return; // a newer search, or the screen is gone
            platform::Logger("History").error(std::string("searching the takes failed: ") + error.what());
        }
        if (!guard || stop.stop_requested())
            co_return;
        // After a failed search nothing was found, so the list is empty; it still replaces the one
        // shown.
        filtered_.emplace(context_, std::move(found));
        emit changed();
    });
}

const TakeList& HistoryScreenModel::filteredSessions() const
{
    // Before any filtering, the full list stands in.
    return filtered_ ? *filtered_ : sessions_;
}

std::shared_ptr<DictationSession> HistoryScreenModel::selectedSession() const
{
    const TakeList& list = filteredSessions();
    if (list.empty())
        return nullptr;
    // The stored row must still be in the list and hold the same take id; otherwise, or with
    // nothing stored, the first row is the selection.
    if (selectedRow_)
        if (const auto index = list.indexOf(*selectedRow_))
            if (auto take = list[*index]; take && take->id() == selectedID_)
                return take;
    return list.front();
}

std::optional<platform::PersistentIdentifier> HistoryScreenModel::selectedIdentity() const
{
    const auto take = selectedSession();
    if (!take)
        return std::nullopt;
    return take->persistentModelID();
}

SessionList HistoryScreenModel::polishedSessions() const
{
    try {
        // Any take with polished text; a failed read gives an empty list.
        return context_.fetch(newestFirst().where("polishedText", platform::Comparison::notEqual, ""));
    } catch (const std::exception& error) {
        platform::Logger("History").error(std::string("reading the polished takes failed: ") + error.what());
        return {};
    }
}

bool HistoryScreenModel::hasPolishedSessions() const
{
    // Only a successful answer is cached; a failure returns false and is asked again next time.
    if (hasPolished_)
        return *hasPolished_;
    try {
        hasPolished_ = !context_
                            .fetchIdentifiers(platform::FetchDescriptor<DictationSession>()
                                                  .where("polishedText", platform::Comparison::notEqual, "")
                                                  .limit(1))
                            .empty();
    } catch (const std::exception& error) {
        platform::Logger("History").error(std::string("reading the polished takes failed: ") + error.what());
        return false;
    }
    return *hasPolished_;
}

std::shared_ptr<UserPreferences> HistoryScreenModel::preferences() const
{
    const auto& rows = prefsArray_.results();
    return rows.empty() ? nullptr : rows.front();
}

HistoryScreenModel::EmptyState HistoryScreenModel::emptyState() const
{
    // With takes stored but none in the list, the search matched nothing.
    if (!sessions_.empty())
        return nothingMatches("transcript", search_);
    if (!dictationCanStart(preferences().get(), registry_))
        return {"mic", "Nothing recorded yet", kNoSpeechEngineHere};
    const std::string hint =
        bindHint(dictationCap_.text, dictationCap_.heldElsewhere).value_or("Press the mic and talk");
    return {"mic", "Nothing recorded yet",
            hint + ". What you say lands here — polished, with the original kept beside it."};
}

std::string HistoryScreenModel::countText() const
{
    // The size is the count, so rows not yet read are counted too; one gives "1 ITEM", anything
    // else "ITEMS".
    const std::size_t count = filteredSessions().size();
    return platform::integerText(static_cast<std::int64_t>(count)) + (count == 1 ? " ITEM" : " ITEMS");
}

std::string HistoryScreenModel::rowTitle(const DictationSession& take)
{
    // Polished text wins over the raw transcript. Breaks become one space each, and empty pieces
    // are dropped: "Hi\r\n\r\nthere" gives "Hi there".
    const std::string& text = take.polishedText().empty() ? take.rawTranscript() : take.polishedText();
    if (text.empty())
        return "Untitled recording";
    std::string out;
    std::size_t start = 0;
    auto piece = [&](std::size_t end) {
        if (end > start) {
            if (!out.empty())
                out += ' ';
            out.append(text, start, end - start);
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = lineBreakAt(text, i)) {
            piece(i);
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    piece(text.size());
    return out;
}

std::string HistoryScreenModel::rowMeta(const DictationSession& take)
{
    return historyDateFormatter().string(take.createdAt()) + " · " + historyTimeFormatter().string(take.createdAt()) +
        " · " + formatDuration(take.duration()) + " · " + take.styleDisplayName();
}

void HistoryScreenModel::setSearch(std::string search)
{
    // The raw text is compared, so a change in spaces alone still starts a new search even when
    // the trimmed query is the same.
    if (search == search_)
        return;
    search_ = std::move(search);
    refilter();
    emit changed();
}

void HistoryScreenModel::setListFocused(bool focused)
{
    if (focused == listFocused_)
        return;
    listFocused_ = focused;
    emit changed();
}

void HistoryScreenModel::selectSession(const DictationSession& take)
{
    // No change is emitted here; `setSelected` emits one for both.
    listFocused_ = true;
    setSelected(&take);
}

void HistoryScreenModel::moveSelection(Move move)
{
    const TakeList& list = filteredSessions();
    if (list.empty())
        return;
    // A selection not in the list counts as row 0; each move stops at either end.
    std::size_t position = 0;
    if (const auto current = selectedSession())
        position = list.indexOf(current->persistentModelID()).value_or(0);
    if (move == Move::up && position > 0)
        --position;
    else if (move == Move::down && position + 1 < list.size())
        ++position;
    // A row whose take is not read yet moves nothing.
    if (const auto take = list[position])
        setSelected(take.get());
}

void HistoryScreenModel::confirmDeletion(const std::shared_ptr<DictationSession>& take)
{
    if (!take)
        return;
    pendingDeletion_ = take;
    emit changed();
}

void HistoryScreenModel::answerDeletion(bool confirmed)
{
    if (!pendingDeletion_)
        return;
    // Taken out first, so the answer is handled once however many times it comes.
    const auto take = std::exchange(pendingDeletion_, nullptr);
    if (confirmed) {
        // A copy, so the list used to find the neighbour stays the same even if removing the take
        // replaces the filtered list.
        const TakeList list = filteredSessions();
        deleteSession(take, list);
    }
    emit changed();
}

void HistoryScreenModel::deleteSession(const std::shared_ptr<DictationSession>& take, const TakeList& list)
{
    if (!take)
        return;
    if (const auto found = list.indexOf(take->persistentModelID())) {
        // The next take, or where it is not known yet or there is none, the one before.
        std::shared_ptr<DictationSession> neighbour;
        // Deleting row 0 of three selects row 1; deleting row 2 of three selects row 1 as well.
        // With no neighbour read, the selection is cleared.
        if (*found + 1 < list.size())
            neighbour = list[*found + 1];
        if (!neighbour && *found > 0)
            neighbour = list[*found - 1];
        setSelected(neighbour.get());
    }
    // A take already deleted elsewhere is not deleted again.
    if (take->isDeleted())
        return;
    // The recording goes before the take itself, while its path can still be read.
    if (take->audioFileURL())
        removeRecording(*take->audioFileURL(), registry_.library());
    context_.remove(take);
    saveQuietly();
}

void HistoryScreenModel::exportPolishHistory()
{
    // Nothing happens without a chooser, while an export runs, or while a file is still being
    // asked for.
    if (!chooser_ || exporting() || choosingFile_)
        return;
    // The file is asked for first; the takes are read and written once it is known, off the main thread.
    const SaveFileRequest request{"Export Polish History", std::string(polishHistoryFileName), "json", true};
    choosingFile_ = true;
    chooser_(request, [this, guard = lifetime_.guard()](std::optional<std::filesystem::path> file) {
        if (!guard)
            return;
        // Reset only while the model lives; cancelling the chooser just ends the wait.
        choosingFile_ = false;
        if (file)
            writePolishHistory(*file);
    });
}

void HistoryScreenModel::writePolishHistory(const std::filesystem::path& chosen)
{
    // The context outlives the screen: an export under way finishes even when the screen goes first.
    exporting_ = true;
    // The context is held apart from `this`, which is reached only after the guard is checked.
    exportTask_ = platform::startIn(tasks_, [&context = context_, guard = lifetime_.guard(), this,
                                             file = chosen](std::stop_token stop) -> QCoro::Task<void> {
        std::optional<std::string> failure;
        try {
            const std::function<PolishHistoryEntry(const std::vector<platform::Value>&)> entry =
                [](const std::vector<platform::Value>& values) {
                    using platform::Codec;
                    // The values come in the order of `fields` below: created time, raw, polished,
                    // then the optional model id.
                    return PolishHistoryEntry{Codec<platform::TimePoint>::decode(values[0]),
                                              Codec<std::string>::decode(values[1]),
                                              Codec<std::string>::decode(values[2]),
                                              Codec<std::optional<std::string>>::decode(values[3])};
                };
            const std::vector<std::string> fields{"createdAt", "rawTranscript", "polishedText", "polishModelID"};
            // Shared, so the write closure copied to the worker still holds the entries.
            auto entries = std::make_shared<std::vector<PolishHistoryEntry>>(
                co_await context.mapFieldsAside<DictationSession, PolishHistoryEntry>(fields, entry, stop));
            const auto write = [entries, file] {
                platform::writeFileAtomically(file, encodePolishHistory(std::move(*entries)));
            };
            co_await platform::onWorker(write);
        } catch (const std::exception& error) {
            // Stopped only as the program quits: nothing to say.
            if (!platform::isCancellation(std::current_exception()))
                failure = error.what();
        }
        if (!guard)
            co_return;
        exporting_ = false;
        // A successful export also clears an earlier failure.
        exportError_ = std::move(failure);
        emit changed();
    });
    // Emitted at once, so that the export shows as running before it ends.
    emit changed();
}

void HistoryScreenModel::dismissExportError()
{
    if (!exportError_)
        return;
    exportError_.reset();
    emit changed();
}

void HistoryScreenModel::setSelected(const DictationSession* take)
{
    std::optional<platform::Uuid> id;
    if (take)
        id = take->id();
    // The take id decides whether the selection moved; a selection cleared emits no move, and a
    // change is emitted in every case.
    const bool moved = id != selectedID_;
    selectedID_ = std::move(id);
    selectedRow_.reset();
    if (take)
        selectedRow_ = take->persistentModelID();
    if (moved && selectedID_)
        emit selectionMoved(*selectedID_);
    emit changed();
}

void HistoryScreenModel::followKeyBinds()
{
    // Only the empty state shows the chord, so only then is it kept current.
    const bool wanted = !selectedSession();
    // The observer is set up or dropped only when the wish flips, so the repeated `changed`
    // signals cost nothing.
    if (wanted == observingKeyBinds_)
        return;
    observingKeyBinds_ = wanted;
    if (!wanted) {
        keyBinds_ = {};
        return;
    }
    keyBinds_ = platform::NotificationCenter::defaultCenter().addObserver(kKeyBindsDidChange, [this](const auto&) {
        refreshDictationCap();
    });
}

void HistoryScreenModel::refreshDictationCap()
{
    const StartDictationChord cap = startDictationChord(hotKeys_);
    // An equal chord emits nothing; this keeps `changed`, which runs `followKeyBinds`, from firing
    // without cause.
    if (cap == dictationCap_)
        return;
    dictationCap_ = cap;
    emit changed();
}

void HistoryScreenModel::saveQuietly()
{
    // A failed save keeps the deletion in the context; no message.
    try {
        // Only store errors are swallowed; any other exception reaches the caller.
        context_.save();
    } catch (const platform::StoreError&) {
    }
}

} // namespace parlane
