#include "studio/screens/HistoryScreenModel.h"

#include "dictation/AudioRecorder.h"
#include "dictation/KeyBinds.h"
#include "model/PolishHistoryEntry.h"
#include "platform/async/NotificationCenter.h"
#include "platform/files/FileOps.h"
#include "platform/language/UnicodeText.h"
#include "platform/store/StoreError.h"
#include "studio/screens/HistoryFormatters.h"

#include <algorithm>
#include <exception>

namespace parlane {
namespace {

namespace fs = std::filesystem;

// Length of the line break starting at `i` (U+000A–U+000D, U+0085, U+2028, U+2029), else 0.
std::size_t lineBreakAt(const std::string& text, std::size_t i)
{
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

bool isInside(const fs::path& child, const fs::path& folder)
{
    const auto rel = child.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

// Removes a take's recording only when it is a regular file (a link is not followed) inside the recordings
// folder: the stored path is data, and a take carried over from elsewhere may name any file.
void removeRecording(const fs::path& file)
{
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::regular)
        return;
    const fs::path folder = fs::canonical(AudioRecorder::recordingsFolderURL(), error);
    if (error)
        return;
    const fs::path parent = fs::canonical(fs::absolute(file, error).parent_path(), error);
    if (error || (parent != folder && !isInside(parent, folder)))
        return;
    fs::remove(file, error);
}

} // namespace

HistoryScreenModel::HistoryScreenModel(platform::ModelContext& context, QObject* parent)
    : QObject(parent), context_(context),
      sessions_(context,
                platform::FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse)),
      prefsArray_(context), replacements_(context), dictationCap_(startDictationChord())
{
    // The filtered takes go stale first, before anyone reads them again.
    connect(&sessions_, &LiveQueryBase::changed, this, [this] { filtered_.reset(); });
    for (LiveQueryBase* query : std::initializer_list<LiveQueryBase*>{&sessions_, &prefsArray_, &replacements_})
        connect(query, &LiveQueryBase::changed, this, &HistoryScreenModel::changed);
    connect(this, &HistoryScreenModel::changed, this, &HistoryScreenModel::followKeyBinds);
    followKeyBinds();
}

const SessionList& HistoryScreenModel::filteredSessions() const
{
    if (filtered_)
        return *filtered_;
    ++filterRuns_;
    const std::string query = platform::unicode::lowercased(platform::unicode::trimWhitespaceAndNewlines(search_));
    const SessionList& all = sessions_.results();
    if (query.empty())
        return filtered_.emplace(all);
    SessionList out;
    for (const auto& take : all)
        if (platform::unicode::lowercased(take->rawTranscript()).find(query) != std::string::npos ||
            platform::unicode::lowercased(take->polishedText()).find(query) != std::string::npos)
            out.push_back(take);
    return filtered_.emplace(std::move(out));
}

std::shared_ptr<DictationSession> HistoryScreenModel::selectedSession() const
{
    const SessionList& list = filteredSessions();
    if (list.empty())
        return nullptr;
    if (selectedID_)
        for (const auto& take : list)
            if (take->id() == *selectedID_)
                return take;
    return list.front();
}

SessionList HistoryScreenModel::polishedSessions() const
{
    SessionList out;
    for (const auto& take : sessions_.results())
        if (!take->polishedText().empty())
            out.push_back(take);
    return out;
}

std::shared_ptr<UserPreferences> HistoryScreenModel::preferences() const
{
    const auto& rows = prefsArray_.results();
    return rows.empty() ? nullptr : rows.front();
}

HistoryScreenModel::EmptyState HistoryScreenModel::emptyState() const
{
    if (!sessions_.results().empty())
        return {"magnifyingglass", "Nothing matches", "No transcript contains “" + search_ + "”."};
    const std::string hint =
        bindHint(dictationCap_.text, dictationCap_.heldElsewhere).value_or("Press the mic and talk");
    return {"mic", "Nothing recorded yet",
            hint + ". What you say lands here — polished, with the original kept beside it."};
}

std::string HistoryScreenModel::countText() const
{
    return std::to_string(filteredSessions().size()) + " ITEMS";
}

std::string HistoryScreenModel::rowTitle(const DictationSession& take)
{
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
    if (search == search_)
        return;
    search_ = std::move(search);
    filtered_.reset();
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
    listFocused_ = true;
    setSelectedID(take.id());
}

void HistoryScreenModel::moveSelection(Move move)
{
    const SessionList& list = filteredSessions();
    if (list.empty())
        return;
    std::size_t position = 0;
    if (const auto current = selectedSession())
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->id() == current->id()) {
                position = i;
                break;
            }
    if (move == Move::up && position > 0)
        --position;
    else if (move == Move::down && position + 1 < list.size())
        ++position;
    setSelectedID(list[position]->id());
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
    const auto take = std::exchange(pendingDeletion_, nullptr);
    if (confirmed) {
        const SessionList list = filteredSessions();
        deleteSession(take, list);
    }
    emit changed();
}

void HistoryScreenModel::deleteSession(const std::shared_ptr<DictationSession>& take, const SessionList& list)
{
    if (!take)
        return;
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t->id() == take->id(); });
    if (found != list.end()) {
        std::optional<platform::Uuid> neighbour;
        if (found + 1 != list.end())
            neighbour = (*(found + 1))->id();
        else if (found != list.begin())
            neighbour = (*(found - 1))->id();
        setSelectedID(neighbour);
    }
    // A take already deleted elsewhere is not deleted again.
    if (take->isDeleted())
        return;
    if (take->audioFileURL())
        removeRecording(*take->audioFileURL());
    context_.remove(take);
    saveQuietly();
}

void HistoryScreenModel::exportPolishHistory()
{
    std::string bytes;
    try {
        bytes = encodePolishHistory(sessions_.results());
    } catch (const std::exception& error) {
        exportError_ = error.what();
        emit changed();
        return;
    }
    if (!chooser_)
        return;
    const SaveFileRequest request{"Export Polish History", std::string(polishHistoryFileName), "json", true};
    const auto file = chooser_(request);
    if (!file)
        return;
    try {
        platform::writeFileAtomically(*file, bytes);
    } catch (const std::exception& error) {
        exportError_ = error.what();
        emit changed();
    }
}

void HistoryScreenModel::dismissExportError()
{
    if (!exportError_)
        return;
    exportError_.reset();
    emit changed();
}

void HistoryScreenModel::setSelectedID(std::optional<platform::Uuid> id)
{
    const bool moved = id != selectedID_;
    selectedID_ = std::move(id);
    if (moved && selectedID_)
        emit selectionMoved(*selectedID_);
    emit changed();
}

void HistoryScreenModel::followKeyBinds()
{
    // Only the empty state shows the chord, so only then is it kept current.
    const bool wanted = !selectedSession();
    if (wanted == observingKeyBinds_)
        return;
    observingKeyBinds_ = wanted;
    if (!wanted) {
        keyBinds_ = {};
        return;
    }
    keyBinds_ = platform::NotificationCenter::defaultCenter().addObserver(kKeyBindsDidChange, [this](const auto&) {
        const StartDictationChord cap = startDictationChord();
        if (cap == dictationCap_)
            return;
        dictationCap_ = cap;
        emit changed();
    });
}

void HistoryScreenModel::saveQuietly()
{
    // A failed save keeps the deletion in the context; no message.
    try {
        context_.save();
    } catch (const platform::StoreError&) {
    }
}

} // namespace parlane
