#pragma once
// One take as the History screen's detail pane shows it, without a display: the transcript mode, the text shown,
// the crumb, the fall-back note, the figures, the re-polish menu's state and Styles, the word diff (made once per
// pair of texts) and the two actions, re-polish and copy. The take's own view model runs the re-polish; it is held
// by shared ownership so that a re-polish carries on after the pane is gone and writes onto its own take.

#include "dictation/SessionViewModel.h"
#include "dictation/TranscriptDiff.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/Style.h"
#include "model/UserPreferences.h"
#include "model/WordReplacement.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/store/ModelContext.h"
#include "kit/LiveQuery.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane {

enum class TranscriptMode { polished, original, diff };

class ModelRegistry;

class SessionPaneModel : public QObject {
    Q_OBJECT
public:
    SessionPaneModel(std::shared_ptr<DictationSession> session, platform::ModelContext& context,
                     platform::Clipboard& clipboard, ModelRegistry& registry, PolishEngines engines,
                     platform::TaskScope* tasks = nullptr, QObject* parent = nullptr);

    // What the History screen hands over, refreshed at each of its renders.
    void setPreferences(std::shared_ptr<UserPreferences> preferences);
    void setReplacements(std::vector<std::shared_ptr<WordReplacement>> replacements);
    void setCanExport(bool canExport);
    // An export of the history is under way: its button waits.
    void setExporting(bool exporting);

    const std::shared_ptr<DictationSession>& session() const { return session_; }
    const std::shared_ptr<UserPreferences>& preferences() const { return preferences_; }
    bool canExport() const { return canExport_; }
    bool exporting() const { return exporting_; }
    SessionViewModel& viewModel() const { return *vm_; }

    TranscriptMode mode() const { return mode_; }
    void setMode(TranscriptMode mode);

    bool hasPolish() const;
    const std::string& displayedText() const;
    bool canPolish() const;
    // The roster's Styles that polish (all but Verbatim), in roster order.
    std::vector<Style> repolishStyles() const;
    // "Polishing…", "Re-polish" or "Polish".
    std::string repolishTitle() const;
    bool repolishEnabled() const;
    bool showsAsSpoken() const { return hasPolish() && mode_ == TranscriptMode::polished; }

    // Date, time, length, Style and status, in sentence case (the crumb upper-cases them).
    std::vector<std::string> crumb() const;
    // The note under the transcript when the polish fell back, or when the last re-polish did and the earlier
    // polish stays.
    std::optional<std::string> fallbackNote() const;
    // WORDS, DURATION, MODEL, POLISH.
    std::vector<std::pair<std::string, std::string>> stats() const;

    // The words of the raw transcript against the polished text; computed again only when either changes.
    const std::vector<TranscriptDiff::Segment>& diffRuns() const;
    int diffComputations() const { return diffComputations_; }

    // Polishes the take again with `style`, unless it cannot polish now.
    void startRepolish(const Style& style);
    // Whether there is shown text to copy.
    bool canCopy() const;
    // Puts the shown text on the clipboard as plain text, in place of everything there; with no text the
    // clipboard keeps what it holds.
    void copyDisplayedText();

    static std::string statusWord(const DictationSession& take);
    static std::string transcriptionModelLabel(const std::string& sttModelID, ModelRegistry& registry);
    static std::string polishModelLabel(const std::optional<std::string>& polishModelID, ModelRegistry& registry);
    static std::optional<std::string> fallbackNote(const DictationSession& take);

    static constexpr const char* kNothingTranscribed = "Nothing was transcribed.";

signals:
    // Something the pane shows may have changed.
    void changed();

private:
    std::shared_ptr<DictationSession> session_;
    platform::ModelContext& context_;
    platform::Clipboard& clipboard_;
    ModelRegistry& registry_;
    std::shared_ptr<SessionViewModel> vm_;
    platform::TaskScope* tasks_;
    LiveQuery<CustomStyle> customStyles_;
    std::shared_ptr<UserPreferences> preferences_;
    std::vector<std::shared_ptr<WordReplacement>> replacements_;
    bool canExport_ = false;
    bool exporting_ = false;
    TranscriptMode mode_;
    mutable std::optional<std::pair<std::string, std::string>> diffTexts_;
    mutable std::vector<TranscriptDiff::Segment> diffRuns_;
    mutable int diffComputations_ = 0;
};

} // namespace parlane
