#pragma once
// The Models screen's state and operations, without a display: which engine the pane shows, the texts and
// buttons of each engine's row and pane, and download, cancel, retry, remove and use. The catalogue, the
// install states, the disk use and the notice live in the shared ModelStoreViewModel; the engines in use are
// the preferences', written through the screen's SettingsViewModel. Main thread only.

#include "app/SettingsViewModel.h"
#include "catalog/Engine.h"
#include "catalog/EngineInstallState.h"
#include "platform/async/Lifetime.h"
#include "platform/async/Signal.h"
#include "platform/async/TaskScope.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane {

class ModelStoreViewModel;

namespace platform {
class ModelContext;
} // namespace platform

// What the Models screen asks of the world beyond the two view models.
struct ModelsScreenServices {
    // Hooks of the screen's SettingsViewModel (the application's services' in the studio).
    SettingsServices settings;
    // Shows a file selected in the file manager, calling the second function when no file manager could;
    // platform::revealFile when empty.
    std::function<void(const std::filesystem::path&, std::function<void()>)> reveal;
    // The models folder; the models state's registry's when empty.
    std::function<std::filesystem::path()> modelsFolder;
    // Keeps the screen's tasks too, when given (the application's, which quitting awaits).
    platform::TaskScope* tasks = nullptr;
};

class ModelsScreenModel : public QObject {
    Q_OBJECT
public:
    using Services = ModelsScreenServices;

    struct Badge {
        std::string text;
        bool muted = false;
        friend bool operator==(const Badge&, const Badge&) = default;
    };

    enum class Action { none, download, cancel, retryStalled, remove, use };
    struct Button {
        std::string title;
        bool prominent = false;
        bool destructive = false;
        bool disabled = false;
        Action action = Action::none;
        friend bool operator==(const Button&, const Button&) = default;
    };

    using Stats = std::vector<std::pair<std::string, std::string>>;

    // Follows `store` and the preferences record of `context` for its changed() signal.
    ModelsScreenModel(platform::ModelContext& context, ModelStoreViewModel& store, Services services = {},
                      QObject* parent = nullptr);
    const Services& services() const { return services_; }
    // Stops the tasks it started; a preference write already under way completes in the settings view model.
    ~ModelsScreenModel() override;

    ModelStoreViewModel& store() const { return store_; }
    SettingsViewModel& settings() const { return *settings_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }

    // The engine the pane shows: the selected one while it is in the catalogue, else the first; none for an
    // empty catalogue.
    std::optional<Engine> selectedEngine() const;
    bool isSelected(const Engine& engine) const;
    // The preferences choose it for its role (with no Styles: normalisation is never in use here).
    bool isInUse(const Engine& engine) const;
    EngineInstallState state(const Engine& engine) const;

    // The roles the list shows, in order.
    static const std::vector<EngineRole>& listedRoles();
    static std::string roleTitle(EngineRole role);
    // The model's size as a file-style byte count; "—" below 1 byte.
    static std::string sizeText(const Engine& engine);
    // The bytes the models folder holds: installed models and what downloads in flight have written so far.
    std::int64_t diskBytes() const;
    // "<n> TOTAL", every engine counted.
    std::string countText() const;
    std::string rowMeta(const Engine& engine) const;
    std::optional<Badge> rowBadge(const Engine& engine) const;
    // Only transcription engines offer "Set up transcription", and only where some speech engine runs: elsewhere
    // onboarding could only send the user back here.
    bool offersSetup(const Engine& engine) const;
    // The toolbar's buttons for the engine's state, the use button included.
    std::vector<Button> stateButtons(const Engine& engine) const;
    std::optional<Button> useButton(const Engine& engine) const;
    std::string statusText(const Engine& engine) const;
    std::vector<std::string> crumb(const Engine& engine) const;
    static Stats stats(const Engine& engine);

    // The screen shows: loads the preferences, the catalogue when there is none, clears the notice, rescans
    // what is installed and picks the engine in use for transcription (else the first) when none is chosen.
    QCoro::Task<void> prepare();
    // A row tap: shows the engine and clears the notice.
    void select(const Engine& engine);
    // Starts the download and clears the notice, as a row tap does.
    void download(const Engine& engine);
    void cancel(const Engine& engine);
    void retryStalled(const Engine& engine);
    // Makes the engine the one in use for its role, in a task.
    void use(const Engine& engine);
    // Removes the model, no question asked. A refusal is kept as the engine's failure; a removal of the engine
    // in use hands its role to another engine in a task.
    void remove(const Engine& engine);
    // After the removal of `removed`, which was in use: the first usable built-in engine of its role, else the
    // first installed one, takes over; with neither the role's model is cleared. Either way a notice says so.
    QCoro::Task<void> reassignRole(Engine removed);
    // A toolbar button.
    void perform(Action action, const Engine& engine);
    void openOnboarding();
    void revealModelsFolder();

    // Ends when every task the model started so far has ended (tests).
    QCoro::Task<void> settleTasks();

signals:
    // The catalogue, a download, the installed set, the disk use, the notice, the selection or the
    // preferences changed.
    void changed();

private:
    void keep(platform::TaskHandle<void> task);

    platform::ModelContext& context_;
    ModelStoreViewModel& store_;
    Services services_;
    // Shared with the tasks, which may outlive the model while a write finishes.
    std::shared_ptr<SettingsViewModel> settings_;
    platform::Lifetime lifetime_;
    std::optional<std::string> selectedID_;
    std::vector<platform::TaskHandle<void>> tasks_;
};

} // namespace parlane
