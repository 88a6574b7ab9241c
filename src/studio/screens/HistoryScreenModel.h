#pragma once
// The History screen's state and operations, without a display: the takes (newest first), followed as the
// store changes, the search over their transcripts, the chosen take, keyboard moves, the delete question and the
// deletion, and the polish-history export through a file chooser the screen supplies.
//
// A history may hold 100,000 takes: lists hold identities and read a take from the store when it is asked for
// (the rows in view), and the search runs inside SQLite's scan.

#include "dictation/KeyBinds.h"
#include "model/DictationSession.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/Lifetime.h"
#include "platform/async/Signal.h"
#include "platform/async/TaskScope.h"
#include "platform/base/Uuid.h"
#include "platform/store/ModelContext.h"
#include "kit/LiveQuery.h"
#include "studio/screens/EmptyStateText.h"

#include <cstddef>
#include <iterator>

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

class ModelRegistry;

using SessionList = std::vector<std::shared_ptr<DictationSession>>;

// Takes in a fixed order, known by their identities; each is read from the store the first time it is asked for.
// A list may know only its first takes' identities while the rest are still being read: it counts them all (`count`,
// when more than the identities), and a take not yet known reads as none, as does one deleted since the list was made.
class TakeList {
public:
    TakeList() = default;
    TakeList(platform::ModelContext& context, std::vector<platform::PersistentIdentifier> identities,
             std::size_t count = 0);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::shared_ptr<DictationSession> operator[](std::size_t index) const;
    std::shared_ptr<DictationSession> front() const { return (*this)[0]; }
    // The identities known, in order: the first takes of the list, or all of them.
    const std::vector<platform::PersistentIdentifier>& identities() const { return identities_; }
    bool complete() const { return identities_.size() == count_; }
    // The position of the take with that identity among those known, or none.
    std::optional<std::size_t> indexOf(const platform::PersistentIdentifier& identity) const;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::shared_ptr<DictationSession>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;
        iterator(const TakeList* list, std::size_t index) : list_(list), index_(index) {}
        value_type operator*() const { return (*list_)[index_]; }
        iterator& operator++()
        {
            ++index_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        const TakeList* list_;
        std::size_t index_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    platform::ModelContext* context_ = nullptr;
    std::vector<platform::PersistentIdentifier> identities_;
    std::size_t count_ = 0;
    // The takes read so far, by position.
    mutable std::vector<std::shared_ptr<DictationSession>> read_;
};

// What the export asks of its file chooser.
struct SaveFileRequest {
    std::string title;
    std::string proposedName;
    std::string allowedSuffix;
    bool canCreateFolders = true;
};
// Hears the chosen file, or none when the user cancels.
using SaveFileAnswer = std::function<void(std::optional<std::filesystem::path>)>;
// Asks for a file without waiting for it, and calls the answer once (or never, when it goes unanswered).
using SaveFileChooser = std::function<void(const SaveFileRequest&, SaveFileAnswer)>;

class HistoryScreenModel : public QObject {
    Q_OBJECT
public:
    enum class Move { up, down };

    // Keeps the key binds' kit and the catalogue, which outlive it, for what the empty state says of dictation (and
    // the catalogue's Library, whose recordings a deletion removes). Its reads are kept by `tasks` too, when given.
    HistoryScreenModel(platform::ModelContext& context, platform::HotKeyKit& hotKeys, ModelRegistry& registry,
                       platform::TaskScope* tasks = nullptr, QObject* parent = nullptr);
    ~HistoryScreenModel() override;

    // State.
    const std::optional<platform::Uuid>& selectedID() const { return selectedID_; }
    const std::string& search() const { return search_; }
    const std::optional<std::string>& exportError() const { return exportError_; }
    const std::shared_ptr<DictationSession>& pendingDeletion() const { return pendingDeletion_; }
    const std::string& dictationCap() const { return dictationCap_.text; }
    bool listFocused() const { return listFocused_; }

    // Derived: every take, those matching the search, the chosen one, the polished ones. The search runs on a
    // worker: until it ends, the takes of the one before show (every take when the search was empty). Until the
    // first read of a long history ends, every take is counted but only the newest are known.
    const TakeList& sessions() const { return sessions_; }
    const TakeList& filteredSessions() const;
    // Whether a search is under way.
    bool searching() const { return !searchTask_.isFinished(); }
    // Whether the read of every take behind the newest ones is under way (or, cancelled, has yet to wind down).
    bool readingAll() const { return !readTask_.isFinished(); }
    std::shared_ptr<DictationSession> selectedSession() const;
    // The identity of the chosen take of the moment, or none.
    std::optional<platform::PersistentIdentifier> selectedIdentity() const;
    SessionList polishedSessions() const;
    bool hasPolishedSessions() const;
    std::shared_ptr<UserPreferences> preferences() const;
    const std::vector<std::shared_ptr<WordReplacement>>& replacements() const { return replacements_.results(); }

    // The empty state's texts (when no take is chosen).
    using EmptyState = EmptyStateText;
    EmptyState emptyState() const;
    // "{n} ITEMS"; "1 ITEM": the takes the list holds, as many as its rows.
    std::string countText() const;

    static std::string rowTitle(const DictationSession& take);
    static std::string rowMeta(const DictationSession& take);

    // Operations.
    void setSearch(std::string search);
    void setListFocused(bool focused);
    void selectSession(const DictationSession& take);
    void moveSelection(Move move);
    void confirmDeletion(const std::shared_ptr<DictationSession>& take);
    // The delete question answered: Delete runs deleteSession on the filtered takes of the moment.
    void answerDeletion(bool confirmed);
    void deleteSession(const std::shared_ptr<DictationSession>& take, const TakeList& list);
    // Asks the file chooser for a file, then reads the polished takes and writes them there off the main thread;
    // a failure becomes the export error. Does nothing while a file is asked for or an export runs.
    void exportPolishHistory();
    // Whether an export is reading or writing.
    bool exporting() const { return exporting_; }
    void dismissExportError();

    void setFileChooser(SaveFileChooser chooser) { chooser_ = std::move(chooser); }
    // Grows each time the takes are read again (a stored change of any take).
    int sessionsRun() const { return sessionsRun_; }
    // How many times a filtering of the takes began.
    int filterRuns() const { return filterRuns_; }

signals:
    // Something the screen shows may have changed.
    void changed();
    // The chosen take changed to `id` (not when the screen first shows).
    void selectionMoved(const platform::Uuid& id);

private:
    void writePolishHistory(const std::filesystem::path& file);
    void readSessions();
    // The first read: the newest takes at once, the rest on a worker.
    void readFirstSessions();
    // Filters the takes for the search: at once when it is empty, else on a worker, stopping the search before.
    void refilter();
    // The search as it is matched: trimmed and lower-cased.
    std::string query() const;
    void setSelected(const DictationSession* take);
    void followKeyBinds();
    void refreshDictationCap();
    void saveQuietly();

    platform::ModelContext& context_;
    platform::HotKeyKit& hotKeys_;
    ModelRegistry& registry_;
    platform::TaskScope* tasks_;
    TakeList sessions_;
    static constexpr std::size_t kFirstRows = 400;
    // The first read's read of every take, while the list knows only the newest.
    platform::TaskHandle<void> readTask_;
    int sessionsRun_ = 0;
    LiveQuery<UserPreferences> prefsArray_;
    LiveQuery<WordReplacement> replacements_;
    std::optional<platform::Uuid> selectedID_;
    // The chosen take's row, which finds it in a list without reading the takes.
    std::optional<platform::PersistentIdentifier> selectedRow_;
    std::string search_;
    std::optional<std::string> exportError_;
    std::shared_ptr<DictationSession> pendingDeletion_;
    StartDictationChord dictationCap_;
    bool listFocused_ = false;
    SaveFileChooser chooser_;
    platform::Connection keyBinds_;
    bool observingKeyBinds_ = false;
    // The takes the last finished search found, the search under way, and whether any take is polished.
    std::optional<TakeList> filtered_;
    platform::TaskHandle<void> searchTask_;
    platform::TaskHandle<void> exportTask_;
    bool exporting_ = false;
    bool choosingFile_ = false;
    mutable std::optional<bool> hasPolished_;
    int filterRuns_ = 0;
    platform::Lifetime lifetime_;
};

} // namespace parlane
