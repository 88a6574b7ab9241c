#pragma once
// The History screen's state and operations, without a display: the takes (newest first) through a live
// query, the search over their transcripts, the chosen take, keyboard moves, the delete question and the
// deletion, and the polish-history export through a file chooser the screen supplies.

#include "dictation/KeyBinds.h"
#include "model/DictationSession.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/async/Signal.h"
#include "platform/base/Uuid.h"
#include "platform/store/ModelContext.h"
#include "studio/kit/LiveQuery.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

using SessionList = std::vector<std::shared_ptr<DictationSession>>;

// What the export asks of its file chooser.
struct SaveFileRequest {
    std::string title;
    std::string proposedName;
    std::string allowedSuffix;
    bool canCreateFolders = true;
};
// Answers the chosen file, or none when the user cancels.
using SaveFileChooser = std::function<std::optional<std::filesystem::path>(const SaveFileRequest&)>;

class HistoryScreenModel : public QObject {
    Q_OBJECT
public:
    enum class Move { up, down };

    explicit HistoryScreenModel(platform::ModelContext& context, QObject* parent = nullptr);

    // State.
    const std::optional<platform::Uuid>& selectedID() const { return selectedID_; }
    const std::string& search() const { return search_; }
    const std::optional<std::string>& exportError() const { return exportError_; }
    const std::shared_ptr<DictationSession>& pendingDeletion() const { return pendingDeletion_; }
    const std::string& dictationCap() const { return dictationCap_.text; }
    bool listFocused() const { return listFocused_; }

    // Derived: the query's takes, those matching the search, the chosen one, the polished ones.
    const SessionList& sessions() const { return sessions_.results(); }
    const SessionList& filteredSessions() const;
    std::shared_ptr<DictationSession> selectedSession() const;
    SessionList polishedSessions() const;
    std::shared_ptr<UserPreferences> preferences() const;
    const std::vector<std::shared_ptr<WordReplacement>>& replacements() const { return replacements_.results(); }

    // The empty state's texts (when no take is chosen).
    struct EmptyState {
        std::string symbol;
        std::string title;
        std::string message;
    };
    EmptyState emptyState() const;
    // "{n} ITEMS".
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
    void deleteSession(const std::shared_ptr<DictationSession>& take, const SessionList& list);
    void exportPolishHistory();
    void dismissExportError();

    void setFileChooser(SaveFileChooser chooser) { chooser_ = std::move(chooser); }
    // Grows each time the takes' query runs again (a stored change of any take).
    int sessionsRun() const { return sessions_.runs(); }
    // How many times the takes were filtered (tests read it).
    int filterRuns() const { return filterRuns_; }

signals:
    // Something the screen shows may have changed.
    void changed();
    // The chosen take changed to `id` (not when the screen first shows).
    void selectionMoved(const platform::Uuid& id);

private:
    void setSelectedID(std::optional<platform::Uuid> id);
    void followKeyBinds();
    void saveQuietly();

    platform::ModelContext& context_;
    LiveQuery<DictationSession> sessions_;
    LiveQuery<UserPreferences> prefsArray_;
    LiveQuery<WordReplacement> replacements_;
    std::optional<platform::Uuid> selectedID_;
    std::string search_;
    std::optional<std::string> exportError_;
    std::shared_ptr<DictationSession> pendingDeletion_;
    StartDictationChord dictationCap_;
    bool listFocused_ = false;
    SaveFileChooser chooser_;
    platform::Connection keyBinds_;
    bool observingKeyBinds_ = false;
    // The filtered takes for the current search and query run.
    mutable std::optional<SessionList> filtered_;
    mutable int filterRuns_ = 0;
};

} // namespace parlane
