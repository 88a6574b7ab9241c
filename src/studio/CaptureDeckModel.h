#pragma once
// The capture deck's state and texts, without a display: the phase word and headline, the meta line (engine,
// phase, Style), the meter's bars, the week's figures, and the record button's action. It follows the
// coordinator's phase and levels, the preferences and custom Styles, the usage rows and the key binds.

#include "catalog/CurrentAvailability.h"
#include "dictation/CapturePhase.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "model/CustomStyle.h"
#include "model/UsageDay.h"
#include "model/UsageLedger.h"
#include "model/UserPreferences.h"
#include "platform/async/Signal.h"
#include "platform/store/ModelContainer.h"
#include "kit/LiveQuery.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

class TakeCommands;

class CaptureDeckModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarCount = 30;

    struct Services {
        // The take's commands the record button calls; without them the button does nothing.
        TakeCommands* commands = nullptr;
        // A model's display name; the registry's when empty.
        std::function<std::optional<std::string>(std::string_view)> displayName;
        // The wall clock; the system's when empty.
        std::function<platform::TimePoint()> now;
        // Whether the chosen transcription engine can run here; currentTranscriptionEngine on the registry when
        // empty.
        TranscriptionEngineLookup engineStatus;
    };

    struct Bar {
        bool live = false;
        double height = 3;
        // Of the accent colour; idle bars are drawn in line4.
        double opacity = 1;
    };

    struct WeekFigures {
        std::string words;
        std::string time;
    };

    // Keeps the container, the coordinator, the registry and the key binds' kit, which outlive it.
    CaptureDeckModel(platform::ModelContainer& container, RecordingCoordinator& coordinator, ModelRegistry& registry,
                     platform::HotKeyKit& hotKeys, Services services, QObject* parent = nullptr);

    // State: the start-dictation chord's text, "" when it has none; refreshed on every change of the binds.
    const std::string& recordShortcut() const { return recordShortcut_.text; }
    // True when another program holds that chord, so pressing it never starts a take.
    bool isRecordShortcutHeldElsewhere() const { return recordShortcut_.heldElsewhere; }
    // Reads that chord again; one another program held is grabbed here once that program has let it go.
    void refreshRecordShortcut();

    CapturePhase phase() const { return coordinator_.phase(); }
    // Recording or paused: the take is capturing.
    bool isCapturing() const;
    static std::string phaseWord(CapturePhase phase);
    // The phase word the deck shows: idle where no take can start is "Not ready", not "Ready".
    std::string shownPhaseWord() const;
    // Idle where no take can start.
    bool isIdleWithoutEngine() const;
    std::string headline() const;
    // The chord hint's sentence, none without a chord or when no take can start.
    std::optional<std::string> bindHint() const;
    // The compact deck's hint word: "START" idle ("KEY TAKEN" when another program holds the chord), "STOP"
    // capturing, none otherwise or without a chord.
    std::optional<std::string> hintWord() const;
    // False when no speech engine runs here, so that a take would only be refused: the deck then invites none.
    bool canStartTake() const;

    std::string engineLabel() const;
    std::string styleName() const;
    // Engine, shown phase word and Style, upper-cased. Beside the compact deck's own phase word, "Not ready" is not
    // said again.
    std::string metaLine(bool besidePhaseWord = false) const;

    static float loudness(float level);
    static double barHeight(float level);
    static double barOpacity(float level);
    std::vector<Bar> bars() const;

    // The start of the local day six days before `now`'s.
    static platform::TimePoint weekCutoff(platform::TimePoint now);
    UsageTotals weekTotals() const;
    static std::optional<WeekFigures> weekFigures(const UsageTotals& totals);
    std::optional<WeekFigures> weekFigures() const { return weekFigures(weekTotals()); }

    // A take up: ask it to finish. Otherwise ask for a new one and open the panel.
    void toggleTake();

signals:
    void changed();
    // The levels moved (only the meter follows them).
    void levelsChanged();

private:
    std::shared_ptr<UserPreferences> preferences() const;
    // The chosen transcription engine as this machine stands; none chosen without preferences.
    TranscriptionEngineStatus chosenEngine() const;

    platform::ModelContainer& container_;
    RecordingCoordinator& coordinator_;
    ModelRegistry& registry_;
    platform::HotKeyKit& hotKeys_;
    Services services_;
    LiveQuery<UserPreferences> prefsArray_;
    LiveQuery<CustomStyle> customStyles_;
    LiveQuery<UsageDay> usageDays_;
    StartDictationChord recordShortcut_;
    platform::Connection keyBinds_;
};

} // namespace parlane
