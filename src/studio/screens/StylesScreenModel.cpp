/*
 * Keeps the Styles screen's selection, its editing draft and two open questions (unsaved switch
 * and deletion) on top of three live queries: preferences, custom Style rows and takes. Lists, the
 * selected Style and the preferences are read fresh from the query results on each call. Only the
 * usage counts are cached, and they are dropped whenever the takes change. Any move that would
 * lose an unsaved draft goes through askFirst, which either runs it at once or parks it in
 * pendingSwitch_ until answerSwitch. Store writes go into the context and are saved by
 * saveQuietly, which swallows store errors.
 */
#include "studio/screens/StylesScreenModel.h"

#include "catalog/CurrentAvailability.h"
#include "model/StyleRoster.h"
#include "polish/PolishEngineResolution.h"
#include "platform/language/NumberText.h"
#include "platform/language/UnicodeText.h"
#include "platform/store/StoreError.h"
#include "studio/screens/HistoryFormatters.h"

#include <algorithm>

namespace parlane {
namespace {

// The name test of the save decision: tabs and spaces at the ends do not count; line breaks do.
bool blank(const std::string& name)
{
    return platform::unicode::trimSpacesAndTabs(name).empty();
}

} // namespace

// The availability source captures the registry by reference and is only called from appear(), so
// engineAvailability_ stays default-constructed until the screen first appears.
StylesScreenModel::StylesScreenModel(platform::ModelContext& context, ModelRegistry& registry,
                                     PolishRehearsal::Engines engines, platform::TaskScope* tasks, QObject* parent)
    : QObject(parent), context_(context), prefsArray_(context),
      customStyles_(context, platform::FetchDescriptor<CustomStyle>().sortBy("createdAt")), sessions_(context),
      registry_(registry), preview_(registry, engines, tasks),
      availability_([&registry] { return currentPolishEngineAvailability(registry); })
{
    // The runner announces state and fingerprint one after the other; the marker needs both.
    connect(&preview_, &StylePreviewRunner::stateChanged, this, &StylesScreenModel::changed);
    connect(&preview_, &StylePreviewRunner::ranAgainstChanged, this, &StylesScreenModel::changed);
    connect(&preview_, &StylePreviewRunner::fellBackToAppEngineChanged, this, &StylesScreenModel::changed);
    // The usage counts go stale first, before anyone reads them again.
    connect(&sessions_, &LiveQueryBase::changed, this, [this] { usage_.reset(); });
    for (LiveQueryBase* query : std::initializer_list<LiveQueryBase*>{&prefsArray_, &customStyles_, &sessions_})
        connect(query, &LiveQueryBase::changed, this, &StylesScreenModel::changed);
}

std::shared_ptr<UserPreferences> StylesScreenModel::preferences() const
{
    // Only the first preferences row counts; with no row, callers fall back to the shipped default
    // Style and hide nothing.
    const auto& rows = prefsArray_.results();
    return rows.empty() ? nullptr : rows.front();
}

StyleID StylesScreenModel::defaultStyleID() const
{
    const auto prefs = preferences();
    return prefs ? prefs->defaultStyleID() : Style::defaultStyle().id;
}

std::vector<Style> StylesScreenModel::styles() const
{
    const auto prefs = preferences();
    // Without a preferences row no id counts as deleted, so every shipped Style is listed.
    return StyleRoster::styles(customStyles_.results(),
                               prefs ? prefs->deletedStyleIDs() : std::unordered_set<StyleID>{});
}

std::optional<Style> StylesScreenModel::selectedStyle() const
{
    const auto list = styles();
    if (list.empty())
        return std::nullopt;
    // A selected id that is no longer listed, for example a removed custom Style, falls through to
    // the first Style.
    if (selectedID_)
        for (const Style& style : list)
            if (style.id == *selectedID_)
                return style;
    return list.front();
}

StylesScreenModel::Usage StylesScreenModel::usage(const Style& style) const
{
    // Built lazily in one pass over all takes, keyed by raw id; takes without a Style are skipped.
    // Three takes for one id made at t1, t3 and t2 give count 3 and last t3.
    if (!usage_) {
        usage_.emplace();
        for (const auto& take : sessions_.results()) {
            if (!take->styleID())
                continue;
            Usage& u = (*usage_)[*take->styleID()];
            ++u.count;
            if (!u.last || take->createdAt() > *u.last)
                u.last = take->createdAt();
        }
    }
    // A Style never used gets Usage{}: count 0 and no last date.
    const auto it = usage_->find(style.id.rawValue);
    return it == usage_->end() ? Usage{} : it->second;
}

std::string StylesScreenModel::meta(const Style& style) const
{
    const int count = usage(style).count;
    // A count of 1 gives "1 use · custom"; built-in and bundled Styles both read "bundled".
    return platform::integerText(count) + (count == 1 ? " use · " : " uses · ") +
        (style.origin == StyleOrigin::custom ? "custom" : "bundled");
}

void StylesScreenModel::appear()
{
    // A selection is chosen only on the first appearance; later ones keep the selection and draft.
    // The target is the preferences' chosen default, else the shipped default; if that is hidden,
    // the first listed Style is used, and an empty list shows nothing.
    if (!selectedID_) {
        const auto prefs = preferences();
        const StyleID target =
            prefs && prefs->defaultStyle() ? StyleID(*prefs->defaultStyle()) : Style::defaultStyle().id;
        const auto list = styles();
        const auto found = std::find_if(list.begin(), list.end(), [&](const Style& s) { return s.id == target; });
        if (found != list.end())
            show(*found);
        else if (!list.empty())
            show(list.front());
    }
    // The engine snapshot is refreshed on every appearance; without a source it is empty.
    engineAvailability_ = availability_ ? availability_() : PolishEngineAvailability{};
    emit changed();
}

void StylesScreenModel::select(const std::optional<Style>& style)
{
    // The selected row clicked again (as one does to put the keyboard into the list) keeps the draft.
    if (!style || (selectedID_ && style->id == *selectedID_))
        return;
    // The Style is copied into the continuation, so it outlives the caller's reference while the
    // question waits.
    askFirst([this, target = *style] { show(target); });
}

void StylesScreenModel::show(const Style& style)
{
    selectedID_ = style.id;
    // The draft is rebuilt from the stored Style, so any unsaved edits are dropped here; askFirst
    // is what guards against that.
    draft_ = StyleDraft::from(style, sampleText(style));
    // The previous result belongs to the previous Style and draft, so the pane is cleared.
    resetPreview();
    emit changed();
}

void StylesScreenModel::newStyle()
{
    askFirst([this] { makeNewStyle(); });
}

void StylesScreenModel::leave(std::function<void()> go)
{
    askFirst(std::move(go));
}

void StylesScreenModel::makeNewStyle()
{
    showInserted(CustomStyle::create(StyleRoster::uniqueStyleName("New style", context_)));
}

void StylesScreenModel::showInserted(const std::shared_ptr<CustomStyle>& row)
{
    // The row stays in the context even if the save fails, since saveQuietly swallows the error.
    context_.insert(row);
    saveQuietly();
    // The list holds the new Style before it is shown: a render on the way (the preview reset) would miss it there
    // and render the Style shown before with the new draft, its notes with it.
    customStyles_.rerun();
    // Announced before show(), so listeners learn the id before the draft switches to it.
    emit styleCreated(row->style().id);
    show(row->style());
}

bool StylesScreenModel::hasUnsavedChanges(const Style& style) const
{
    // Verbatim (built-in) can never hold an edit, whatever the draft says.
    return style.origin != StyleOrigin::builtIn && draft_.differs(style);
}

std::optional<Style> StylesScreenModel::editedStyle() const
{
    // Before a first choice the draft is no edit.
    if (!selectedID_)
        return std::nullopt;
    const auto selected = selectedStyle();
    // The id check catches a selection that fell back to another Style: the draft then belongs to
    // a Style no longer listed and counts as no edit.
    if (!selected || selected->id != *selectedID_ || !hasUnsavedChanges(*selected))
        return std::nullopt;
    return selected;
}

bool StylesScreenModel::holdsUnsavedEdit() const
{
    return editedStyle().has_value();
}

void StylesScreenModel::askFirst(std::function<void()> then)
{
    // While the question is up, only the continuation is replaced; the edited Style stays the one
    // first recorded.
    if (pendingSwitch_) {
        pendingSwitch_->then = std::move(then);
        return;
    }
    auto edited = editedStyle();
    if (!edited) {
        then();
        return;
    }
    pendingSwitch_ = PendingSwitch{std::move(*edited), std::move(then)};
    emit changed();
}

std::string StylesScreenModel::switchTitle() const
{
    if (!pendingSwitch_)
        return {};
    // The name as typed is the one the person knows the Style by now; a blank one names nothing.
    const std::string& name = blank(draft_.name) ? pendingSwitch_->edited.displayName : draft_.name;
    return "Save changes to " + name + "?";
}

void StylesScreenModel::answerSwitch(SwitchAnswer answer)
{
    if (!pendingSwitch_)
        return;
    // The question is taken out and cleared before saving or continuing, so a continuation that
    // calls askFirst again finds no question open.
    const PendingSwitch pending = std::move(*pendingSwitch_);
    pendingSwitch_.reset();
    // A failed save acts as Cancel: the draft and selection stay, the question closes, and the
    // continuation is dropped.
    if (answer == SwitchAnswer::save && !save(pending.edited))
        answer = SwitchAnswer::cancel;
    if (answer == SwitchAnswer::cancel) {
        emit changed();
        return;
    }
    if (answer == SwitchAnswer::discard) {
        // Discard puts the stored Style back into the draft but keeps the sample text as typed;
        // this matters for leave(), whose continuation does not rebuild the draft.
        draft_ = StyleDraft::from(pending.edited, draft_.sample);
        emit changed();
    }
    pending.then();
}

void StylesScreenModel::makeDefault(const Style& style)
{
    if (const auto prefs = preferences()) {
        prefs->setDefaultStyle(style.id.rawValue);
        // A new default clears the current-Style choice; without a preferences row only the save
        // and notification happen.
        prefs->setCurrentStyle(std::nullopt);
    }
    saveQuietly();
    emit changed();
}

void StylesScreenModel::deleteStyle(const Style& style)
{
    // Verbatim cannot be deleted.
    if (style.origin == StyleOrigin::builtIn)
        return;
    const auto prefs = preferences();
    if (const auto row = customRow(style.id)) {
        // A custom row that overrides a shipped Style is also marked deleted, or removing the row
        // would bring the shipped version back. A Style with no row is only hidden through
        // preferences.
        if (row->overridesBuiltIn() && prefs)
            prefs->markStyleDeleted(style.id);
        context_.remove(row);
    } else if (prefs) {
        prefs->markStyleDeleted(style.id);
    }
    // What is left is read now: the store already sees the unsaved changes.
    std::vector<Style> remaining = styles();
    // The erase keeps the deleted id out of the fallback and the next selection even if the query
    // results still list it.
    std::erase_if(remaining, [&](const Style& s) { return s.id == style.id; });
    const StyleID fallback = StyleRoster::fallbackStyleID(remaining);
    if (prefs) {
        // A default or current choice pointing at the deleted Style is repointed to the fallback
        // or cleared before the save.
        if (prefs->defaultStyleID() == style.id)
            prefs->setDefaultStyle(fallback.rawValue);
        if (prefs->currentStyle() && *prefs->currentStyle() == style.id.rawValue)
            prefs->setCurrentStyle(std::nullopt);
    }
    saveQuietly();
    const StyleID target = prefs && prefs->defaultStyle() ? StyleID(*prefs->defaultStyle()) : Style::defaultStyle().id;
    const auto found = std::find_if(remaining.begin(), remaining.end(), [&](const Style& s) { return s.id == target; });
    // Deletion does not ask about unsaved changes: show() replaces the draft with the new default
    // or the first remaining Style.
    show(found != remaining.end() ? *found : remaining.front());
}

std::string StylesScreenModel::deleteMessage(const Style& style) const
{
    const std::string& name = style.displayName;
    const std::string keeps =
        "Recordings polished with “" + name + "” keep its name — they won't lose what shaped them.";
    // Only bundled Styles can come back through Restore, so only their message says so; all others
    // end with "can't be undone".
    if (style.origin == StyleOrigin::bundled)
        return "“" + name + "” ships with the app, so you can put it back later with Restore. " + keeps;
    return keeps + " This can't be undone.";
}

std::string StylesScreenModel::restoreTitle() const
{
    const auto prefs = preferences();
    const std::size_t n = prefs ? prefs->deletedStyleIDs().size() : 0;
    // One hidden Style gives the singular title; otherwise the count is spelled out, which is 0
    // without a preferences row.
    return n == 1 ? "Restore 1 deleted style" : "Restore " + std::to_string(n) + " deleted styles";
}

bool StylesScreenModel::showsRestoreFooter() const
{
    const auto prefs = preferences();
    return prefs && !prefs->deletedStyleIDs().empty();
}

void StylesScreenModel::restoreDeletedStyles()
{
    // Clearing the whole set brings every hidden shipped Style back at once; custom rows already
    // removed from the context are not brought back.
    if (const auto prefs = preferences())
        prefs->setDeletedStyles(std::nullopt);
    saveQuietly();
    emit changed();
}

void StylesScreenModel::askToDelete(const Style& style)
{
    // A copy is kept, so Confirm deletes this Style even if the selection changes in between.
    pendingDeletion_ = style;
    emit changed();
}

void StylesScreenModel::confirmDeletion()
{
    if (!pendingDeletion_)
        return;
    // The question is cleared before deleting, so the changed signals from deleteStyle and show()
    // already see it gone.
    const Style style = *pendingDeletion_;
    pendingDeletion_.reset();
    deleteStyle(style);
    emit changed();
}

void StylesScreenModel::cancelDeletion()
{
    if (!pendingDeletion_)
        return;
    pendingDeletion_.reset();
    emit changed();
}

std::string StylesScreenModel::sampleText(const Style& style) const
{
    // Priority: the custom row's sample when it is non-empty, then the Style's own sample, then
    // the default text. An empty stored sample falls through.
    if (const auto row = customRow(style.id); row && row->sampleTranscript() && !row->sampleTranscript()->empty())
        return *row->sampleTranscript();
    if (style.sample)
        return style.sample->transcript;
    return std::string(StyleDraft::defaultSampleText);
}

StyleSaveKind StylesScreenModel::saveKind(const Style& style) const
{
    // Qualified with the namespace so it calls the free function rather than this member.
    return parlane::saveKind(style, draft_);
}

bool StylesScreenModel::canSaveAsCopy(const Style& style) const
{
    // A copy needs a name with something besides spaces and tabs; Verbatim cannot be copied this
    // way.
    return style.origin != StyleOrigin::builtIn && !blank(draft_.name);
}

bool StylesScreenModel::canRestoreShipped(const Style& style) const
{
    if (style.origin != StyleOrigin::bundled)
        return false;
    const auto shipped = Style::builtIn(style.id);
    // Restore is offered only for a bundled Style that has a shipped version and a draft that
    // differs from it.
    return shipped && draft_.differs(*shipped);
}

std::string StylesScreenModel::saveHelp(const Style& style) const
{
    if (style.origin == StyleOrigin::builtIn)
        return "Verbatim is built in — there is nothing to save.";
    switch (saveKind(style)) {
    case StyleSaveKind::overwriteShipped:
        return "Overwrites this style. Restore puts the version that ships with the app back.";
    case StyleSaveKind::ownStyle: return "Save this style.";
    case StyleSaveKind::nothing: break;
    }
    return "No changes to save.";
}

bool StylesScreenModel::save(const Style& style)
{
    // On success the draft is rebuilt from the saved Style with the current sample kept, so
    // differs() turns false. On failure the draft is left as it was.
    const auto saved = StyleRoster::saveCustomStyle(draft_, style, context_);
    if (!saved)
        return false;
    draft_ = StyleDraft::from(*saved, draft_.sample);
    emit changed();
    return true;
}

void StylesScreenModel::saveAsCopy(const Style& style)
{
    if (!canSaveAsCopy(style))
        return;
    const auto origin = customRow(style.id);
    // A copy of a fork points to the same original; otherwise it points to this Style. For
    // example, custom A forked from bundled b gives a copy forked from b.
    insertCopy(draft_, origin && origin->forkedFrom() ? origin->forkedFrom() : std::optional(style.id.rawValue));
}

void StylesScreenModel::duplicate(const Style& style)
{
    const auto origin = customRow(style.id);
    std::optional<std::string> forkedFrom;
    // Unlike saveAsCopy, a custom Style that is not a fork gives a copy with no forkedFrom, and
    // the copy takes the unsaved draft as it stands.
    if (origin && origin->forkedFrom())
        forkedFrom = origin->forkedFrom();
    else if (style.origin != StyleOrigin::custom)
        forkedFrom = style.id.rawValue;
    StyleDraft copy = draft_;
    if (style.origin == StyleOrigin::builtIn) {
        // Verbatim's own instructions, switches and engine; the name, description and sample from the screen.
        const StyleDraft own = StyleDraft::from(style, draft_.sample);
        copy.instructions = own.instructions;
        copy.allowances = own.allowances;
        copy.normalizesBeforePolish = own.normalizesBeforePolish;
        copy.engine = own.engine;
    }
    insertCopy(copy, forkedFrom);
}

void StylesScreenModel::insertCopy(const StyleDraft& draft, std::optional<std::string> forkedFrom)
{
    auto row = CustomStyle::create(StyleRoster::uniqueStyleName(draft.name, context_));
    const std::string name = row->name();
    draft.apply(*row);
    row->setName(name);
    row->setForkedFrom(std::move(forkedFrom));
    showInserted(row);
}

void StylesScreenModel::restoreShipped(const Style& style)
{
    if (style.origin != StyleOrigin::bundled)
        return;
    const auto shipped = Style::builtIn(style.id);
    if (!shipped)
        return;
    // Only the draft goes back to the shipped version; nothing is stored until Save.
    draft_ = StyleDraft::from(*shipped, draft_.sample);
    resetPreview();
    emit changed();
}

void StylesScreenModel::setDraftName(std::string name)
{
    // An unchanged name skips the changed signal.
    if (name == draft_.name)
        return;
    draft_.name = std::move(name);
    emit changed();
}

void StylesScreenModel::setDraft(StyleDraft draft)
{
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    emit changed();
}

void StylesScreenModel::setAllowance(StyleAllowance allowance, bool on)
{
    // Editing a copy lets setDraft skip the notification when the allowance was already on or off.
    StyleDraft next = draft_;
    if (on)
        next.allowances.insert(allowance);
    else
        next.allowances.erase(allowance);
    setDraft(std::move(next));
}

std::vector<std::string> StylesScreenModel::usageCrumb(const Style& style) const
{
    // Verbatim reads "bundled" here too.
    std::vector<std::string> parts{style.origin == StyleOrigin::custom ? "custom" : "bundled"};
    const Usage used = usage(style);
    if (used.count == 0) {
        parts.emplace_back("never used");
        return parts;
    }
    parts.push_back("used " + platform::integerText(used.count) + (used.count == 1 ? " time" : " times"));
    if (used.last)
        parts.push_back("last used " + mediumDateFormatter().string(*used.last));
    return parts;
}

namespace {

// The first option standing for `engine`; the app-default entry never matches a present engine.
template <class Options>
auto matching(Options& options, const StyleEngine& engine)
{
    return std::find_if(options.begin(), options.end(),
                        [&](const StyleEngineOption& option) { return option.engine && *option.engine == engine; });
}

} // namespace

std::vector<StyleEngineOption> StylesScreenModel::engineOptions() const
{
    // The engine the Models screen names, which polishes a Style whose own engine cannot.
    const ResolvedPolishEngine app = resolvePolishEngine(Style{}, preferences().get(), engineAvailability_);
    // Whether the app-wide engine can run now decides how the options describe following the app
    // default.
    const bool appEngineRuns = polishEngineRuns(app.provider, app.localModelID, engineAvailability_);
    auto options = StyleEngineOption::options(engineAvailability_, registry_, appEngineRuns);
    // A draft engine missing from the available options gets its own entry, so the menu can always
    // show the current choice.
    if (draft_.engine && matching(options, *draft_.engine) == options.end())
        options.push_back(StyleEngineOption::missing(*draft_.engine, appEngineRuns));
    return options;
}

std::string StylesScreenModel::engineNote() const
{
    if (!draft_.engine)
        return "Follows whatever the Models screen is set to. Name an engine here only when this style needs one — "
               "the same instructions can behave differently on different models.";
    const auto options = engineOptions();
    // An available engine has no unavailable note and gets the generic text below.
    if (const auto it = matching(options, *draft_.engine); it != options.end() && it->unavailableNote)
        return *it->unavailableNote;
    return "This style is polished by this engine, whatever the Models screen is set to. The preview above runs on "
           "it too.";
}

std::string StylesScreenModel::engineTag() const
{
    const auto options = engineOptions();
    // The comparison includes a null engine, so a draft with no engine matches the app-default
    // entry; without any match the tag is "app-default".
    const auto it = std::find_if(options.begin(), options.end(),
                                 [&](const StyleEngineOption& option) { return option.engine == draft_.engine; });
    return it == options.end() ? std::string("app-default") : it->id();
}

void StylesScreenModel::pickEngine(const std::string& tag)
{
    const auto options = engineOptions();
    const auto it = std::find_if(options.begin(), options.end(),
                                 [&](const StyleEngineOption& option) { return option.id() == tag; });
    StyleDraft next = draft_;
    // An unknown tag clears the engine, so the Style follows the app default.
    next.engine = it == options.end() ? std::nullopt : it->engine;
    setDraft(std::move(next));
}

std::optional<std::string> StylesScreenModel::overwriteNote(const Style& style) const
{
    // The note appears only when Save would overwrite a shipped Style.
    if (saveKind(style) != StyleSaveKind::overwriteShipped)
        return std::nullopt;
    return "“" + style.displayName +
        "” ships with the app. Save overwrites it here — Restore brings back the version it shipped with, and Save as "
        "copy leaves it alone and puts these changes in a new style.";
}

void StylesScreenModel::saveQuietly()
{
    // A failed save keeps the changes in the context for a later save; no message.
    try {
        context_.save();
    } catch (const platform::StoreError&) {
    }
}

std::shared_ptr<CustomStyle> StylesScreenModel::customRow(const StyleID& id) const
{
    // Linear search by raw id; bundled Styles never overridden and Verbatim have no row and give
    // nullptr.
    for (const auto& row : customStyles_.results())
        if (row->id() == id.rawValue)
            return row;
    return nullptr;
}

void StylesScreenModel::resetPreview()
{
    preview_.reset();
}

Style StylesScreenModel::previewStyle(const Style& style) const
{
    // Only the draft's polish settings are laid over the Style; its name and description stay as
    // stored.
    if (style.origin == StyleOrigin::builtIn || !style.promptProfile)
        return style;
    Style copy = style;
    copy.promptProfile->overlay = draft_.instructions;
    copy.promptProfile->allowances = draft_.orderedAllowances();
    copy.normalizesBeforePolish = draft_.normalizesBeforePolish;
    copy.engine = draft_.engine;
    return copy;
}

bool StylesScreenModel::canRunPreview() const
{
    // Unlike the name test, line breaks count as blank here.
    return !platform::unicode::trimWhitespaceAndNewlines(draft_.sample).empty();
}

bool StylesScreenModel::previewIsStale(const Style& style) const
{
    // Only a finished result can be out of date; an idle or failed pane shows no marker.
    return preview_.state().asDone() && preview_.isStale(previewFingerprint(previewStyle(style)));
}

void StylesScreenModel::runPreview(const Style& style)
{
    const auto prefs = preferences();
    // The preferences pointer may be null when there is no preferences row.
    preview_.run(previewStyle(style), draft_.sample, prefs.get());
}

} // namespace parlane
