// The Style editor in the Styles screen: what it shows for shipped, own and built-in Styles, and how its
// controls change the draft in place.
#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/UserPreferences.h"
#include "kit/KitText.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneHost.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioNote.h"
#include "kit/StudioSwitch.h"
#include "studio/screens/AllowanceToggles.h"
#include "studio/screens/EnginePicker.h"
#include "studio/screens/PaneNameField.h"
#include "studio/screens/PromptBox.h"
#include "studio/screens/PromptEditor.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreen.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/kit/PaneBuilds.h"

#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// Each test gets a manifest of three models, one of them tagged "transcription", and a stored
// preferences record with no polish model named. Tests then build the Styles screen through show()
// and drive it through the screen's model. The parts helpers reach through screen->editor() on
// every call, so they always read the editor that is current.
class StyleEditorPaneTest : public WidgetTest {
protected:
    // The manifest is written before any screen exists. Saving the preferences gives the screen's
    // first load one record to find; tests that change it later save again.
    StyleEditorPaneTest()
    {
        writeManifest(resources(),
                      {manifestModel("qwen-small"), manifestModel("hear", "transcription"),
                       manifestModel("llama-big")});
        prefs = std::make_shared<UserPreferences>();
        context().insert(prefs);
        context().save();
    }
    // The screen is dropped before the members and the base's context it was built on are
    // destroyed.
    ~StyleEditorPaneTest() override { screen.reset(); }

    // Inserts and saves one dictation for the given style at the given time. The usage crumb reads
    // only those two from it, by counting takes per style and taking the latest time.
    void addTake(const std::string& styleID, platform::TimePoint at)
    {
        auto take = std::make_shared<DictationSession>(platform::Uuid::random(), at, 3.0, std::nullopt, "raw", "p", "p",
                                                       "stt", std::nullopt, "en-US", std::vector<std::string>{}, false);
        take->setStyleID(styleID);
        context().insert(take);
        context().save();
    }

    // Each call builds a fresh screen. The availability is captured by copy and returned on every
    // query, so what the engine notes say runs here is fixed by the test, not by the machine. The
    // default size is tall enough to lay out the whole editor.
    StylesScreen& show(PolishEngineAvailability availability = {}, QSize size = {1100, 1900})
    {
        screen = std::make_unique<StylesScreen>(context(), registry);
        screen->model().setAvailabilitySource([availability] { return availability; });
        showAt(screen.get(), size);
        settle();
        return *screen;
    }

    // Selects every style whose raw id matches; an unknown id selects nothing and leaves the
    // previous selection. settle() lets the queued rebuild of the editor run before the test reads
    // parts().
    void select(const std::string& id)
    {
        for (const Style& style : screen->model().styles())
            if (style.id.rawValue == id)
                screen->model().select(style);
        settle();
    }

    const StyleEditorPane::Parts& parts() const { return screen->editor()->parts(); }
    QString crumb() const { return parts().crumb->line()->text(); }
    bool overwriteShown() const { return parts().overwriteNote->isVisible(); }
    StudioButton* saveButton() const { return screen->toolbar().save; }

    // Kept so a test can change the app's polish model after construction, and then save the
    // context itself.
    std::shared_ptr<UserPreferences> prefs;
    SystemEngines systemEngines;
    // systemEngines is declared above the registry, so it is constructed before the registry is
    // built from it.
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    std::unique_ptr<StylesScreen> screen;
};

// A fixed time point, so the crumb's "last used" text does not depend on when the test runs.
platform::TimePoint march5()
{
    return std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours(15);
}

// Verbatim is built in, so the pane leaves its editable parts unbuilt: summary, instructions,
// allowances and engine are null pointers, not hidden widgets. A read-only prompt box and a fixed
// note stand in their place.
TEST_F(StyleEditorPaneTest, VerbatimShowsItsFixedTextsAndNothingToEdit)
{
    show();
    select("verbatim");
    const auto& p = parts();
    EXPECT_EQ(p.title->text(), "Verbatim");
    // Only the kind prefix is checked; the usage part after the separator is covered by the crumb
    // test.
    EXPECT_TRUE(crumb().startsWith("BUNDLED · "));
    EXPECT_EQ(p.summary, nullptr);
    ASSERT_NE(p.intent, nullptr);
    EXPECT_EQ(p.intent->text().toStdString(), Style::verbatim().intent);
    EXPECT_EQ(p.instructions, nullptr);
    ASSERT_NE(p.promptBox, nullptr);
    EXPECT_TRUE(p.promptBox->view()->isReadOnly());
    EXPECT_EQ(p.promptBox->view()->text(),
              "— Verbatim is a built-in style. The transcript is passed through "
              "untouched, so there are no instructions to edit and nothing to save.");
    EXPECT_EQ(p.instructionsNote->text(),
              "Verbatim is built in. There is no prompt to edit, because nothing is sent to a model — you can still "
              "make it the default or pick it for a dictation.");
    EXPECT_EQ(p.allowances, nullptr);
    EXPECT_EQ(p.engine, nullptr);
    // The section captions must be absent from the shown texts too, not only the controls under
    // them.
    const QStringList texts = visibleTexts(screen->editor());
    EXPECT_FALSE(texts.contains("WHAT THIS STYLE MAY DO"));
    EXPECT_FALSE(texts.contains("ENGINE"));
    EXPECT_FALSE(overwriteShown());
    shot(screen.get(), "verbatim-editor");
}

TEST_F(StyleEditorPaneTest, UsageCrumbCountsTakesAndFollowsTheStore)
{
    // Counts the panes the pane host builds from this point on, so the end of the test can tell a
    // rebuild from an update in place.
    PaneBuilds paneBuilds;
    auto own = CustomStyle::create("Mine");
    context().insert(own);
    context().save();
    // "plain" gets two takes, 48 hours apart, and its crumb must name the later one; "message"
    // gets one take, which pins the singular "TIME" against the plural "TIMES".
    addTake("message", march5());
    addTake("plain", march5() - std::chrono::hours(48));
    addTake("plain", march5());
    show();

    struct Case {
        std::string id;
        QString crumb;
    };
    // The own style has no takes yet, so its crumb reads "NEVER USED" and carries no date.
    for (const Case& c :
         {Case{own->id(), "CUSTOM · NEVER USED"}, Case{"message", "BUNDLED · USED 1 TIME · LAST USED MAR 5, 2025"},
          Case{"plain", "BUNDLED · USED 2 TIMES · LAST USED MAR 5, 2025"}}) {
        select(c.id);
        EXPECT_EQ(crumb(), c.crumb) << c.id;
    }

    // A take saved elsewhere while the pane shows.
    select(own->id());
    // The take is saved three days after the fixed time while the own style is on screen. The
    // crumb must follow the store without a new select: the count goes from never used to one, and
    // the date moves three days on.
    addTake(own->id(), march5() + std::chrono::hours(24 * 3));
    settle();
    EXPECT_EQ(crumb(), "CUSTOM · USED 1 TIME · LAST USED MAR 8, 2025");
    // One build for the show and one for each of the four selects gives five. An update that
    // rebuilt the pane when the take arrived would push the count past five.
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), 5);
}

TEST_F(StyleEditorPaneTest, OverwriteNoteShowsOnlyWhileSaveWouldOverwriteAShippedStyle)
{
    show();
    select("magic");
    EXPECT_FALSE(overwriteShown());

    // A sample edit alone is no change of the Style.
    StyleDraft sampleOnly = screen->model().draft();
    sampleOnly.sample = "something else entirely";
    screen->model().setDraft(sampleOnly);
    settle();
    EXPECT_FALSE(overwriteShown());

    // The cursor goes to the end before typing, so the text is appended to the shipped
    // instructions and the draft now differs from the shipped style.
    PlainTextArea* editor = parts().instructions->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    type(editor, " Be brief.");
    EXPECT_TRUE(overwriteShown());
    EXPECT_EQ(parts().overwriteText->text(),
              "“Magic” ships with the app. Save overwrites it here — Restore brings back the version it shipped "
              "with, and Save as copy leaves it alone and puts these changes in a new style.");
    EXPECT_TRUE(saveButton()->isEnabled());
    shot(screen.get(), "magic-edited");

    // A name of blank spaces hides the note again. The title shows the spaces as typed, without
    // trimming.
    QLineEdit* name = screen->toolbar().name->field();
    name->selectAll();
    type(name, "   ");
    EXPECT_FALSE(overwriteShown());
    EXPECT_EQ(parts().title->text(), "   ");
}

TEST_F(StyleEditorPaneTest, EngineMenuOffersEveryEngineAndExplainsTheChoice)
{
    const QString appDefaultNote = "Follows whatever the Models screen is set to. Name an engine here only when this "
                                   "style needs one — the same instructions can behave differently on different "
                                   "models.";
    const QString notDownloaded =
        "This model isn't downloaded. Until it is, this style is polished by the app's engine.";
    // The manifest is rewritten with a fourth model on the "coreml" runtime, so the picker has one
    // model this system cannot run.
    auto coreML = manifestModel("neural");
    coreML["runtime"] = "coreml";
    writeManifest(resources(),
                  {manifestModel("qwen-small"), manifestModel("hear", "transcription"), manifestModel("llama-big"),
                   coreML});
    // The engine names a model that is in no manifest, so the picker has to add an entry of its
    // own for it.
    auto gone = CustomStyle::create("Gone engine");
    gone->setEngineRaw(std::string("local:gone-model"));
    context().insert(gone);
    // The app's engine runs: it stands in for an engine that cannot.
    prefs->setSelectedPolishModelID("llama-big");
    context().save();
    // The entries below show what this availability means here: the "apple" engine does not run,
    // and of the manifest models only llama-big is ready.
    show(PolishEngineAvailability{false, {"llama-big"}});
    select(gone->id());
    EnginePicker* picker = parts().engine;
    ASSERT_NE(picker, nullptr);
    // An engine this system cannot run is said to be so; only one not downloaded yet is "not ready".
    EXPECT_EQ(picker->entryTexts(),
              (QStringList{"App default", "Apple Intelligence — doesn't run here", "Model qwen-small — not ready",
                           "Model llama-big", "Model neural — doesn't run here", "gone-model — not ready"}));
    EXPECT_EQ(picker->currentText(), "gone-model — not ready");
    EXPECT_EQ(picker->shownTag(), "local:gone-model");
    // The menu's label says its value, whichever way it came (the menu fills its entries quietly).
    const auto label = [picker] {
        const auto labels = accessibleOf(picker).iface->relations(QAccessible::Label);
        return labels.size() == 1 ? labels.front().first->text(QAccessible::Name) : QStringLiteral("(none)");
    };
    EXPECT_EQ(label(), "Engine, gone-model — not ready");
    EXPECT_EQ(parts().engineNote->text(), notDownloaded);
    shot(screen.get(), "missing-engine");

    struct Case {
        QString tag;
        std::optional<std::string> engine;
        QString note;
    };
    // Each case picks an entry by its tag. "app-default" clears the draft's engine to nullopt;
    // every other tag is stored as the raw engine string. The note follows whether that engine
    // runs here, is downloaded, or falls back to the app's.
    for (const Case& c :
         {Case{"app-default", std::nullopt, appDefaultNote},
          Case{"local:llama-big", "local:llama-big",
               "This style is polished by this engine, whatever the Models screen is set to. The preview above runs "
               "on it too."},
          Case{"local:qwen-small", "local:qwen-small", notDownloaded},
          Case{"apple", "apple",
               "Apple Intelligence doesn't run here: this system has no on-device language model. This style is "
               "polished by the app's engine instead."},
          Case{"local:neural", "local:neural",
               "Model neural is compiled for Apple's Core ML, which this system does not have. This style is polished "
               "by the app's engine instead."}}) {
        // The tag is looked up in the item data. Emitting activated() copies a user's pick,
        // because setCurrentIndex() alone would not emit it.
        const int index = picker->findData(c.tag);
        ASSERT_GE(index, 0) << c.tag.toStdString();
        emit picker->activated(index);
        settle();
        EXPECT_EQ(engineRaw(screen->model().draft().engine), c.engine) << c.tag.toStdString();
        EXPECT_EQ(parts().engineNote->text(), c.note) << c.tag.toStdString();
        EXPECT_EQ(picker->shownTag(), c.tag);
        EXPECT_EQ(label(), "Engine, " + picker->currentText());
        // The draft's own engine is listed now, so the menu no longer carries the missing one.
        EXPECT_EQ(picker->count(), 5);
    }

    // The arrows change the value where the focus is: it is said, before the note it brings.
    activate(screen.get());
    picker->setFocus(Qt::TabFocusReason);
    settle();
    AccessibleEventLog log;
    QTest::keyClick(picker, Qt::Key_Up);
    settle();
    ASSERT_EQ(picker->currentText(), "Model llama-big");
    const QStringList said = log.announced();
    ASSERT_FALSE(said.isEmpty());
    // Only the first line of the first announcement is compared. The note that follows it may come
    // later in the same text.
    EXPECT_EQ(said.front().section(u'\n', 0, 0), "Model llama-big") << said.join(" | ").toStdString();
}

TEST_F(StyleEditorPaneTest, WhereNoEngineRunsAModelNotDownloadedSaysNothingPolishesTheStyle)
{
    const std::string nothingPolishes = "This model isn't downloaded. Until it is, nothing polishes this style. Pick a "
                                        "polish model on the Models screen to polish your dictations.";
    auto waiting = CustomStyle::create("Waiting engine");
    waiting->setEngineRaw(std::string("local:qwen-small"));
    auto gone = CustomStyle::create("Gone engine");
    gone->setEngineRaw(std::string("local:gone-model"));
    context().insert(waiting);
    context().insert(gone);
    // The Models screen names no polish model, and none is downloaded.
    context().save();
    // Both a manifest model that isn't downloaded and an engine in no manifest must give the same
    // "nothing polishes" note when no engine is ready.
    show(PolishEngineAvailability{false, {}});
    for (const auto& id : {waiting->id(), gone->id()}) {
        SCOPED_TRACE(id);
        select(id);
        EXPECT_EQ(parts().engineNote->text().toStdString(), nothingPolishes);
    }
    shot(screen.get(), "engine-not-downloaded-nothing-polishes");
}

TEST_F(StyleEditorPaneTest, AWheelOverTheEngineMenuScrollsThePageAndLeavesTheEngine)
{
    show();
    select("message");
    EnginePicker* picker = parts().engine;
    ASSERT_NE(picker, nullptr);
    const QString shown = picker->shownTag();
    const StyleDraft draft = screen->model().draft();
    // Three notches, up, down, up. Each one must stay unaccepted, so that the scroll area around
    // the picker receives it.
    for (const int delta : {-120, 120, -120}) {
        const QPointF at(5, 5);
        // The position is local, the global point is mapped from it, the pixel delta is empty and
        // the angle delta is vertical, 120 per notch.
        QWheelEvent wheel(at, picker->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(picker, &wheel);
        EXPECT_FALSE(wheel.isAccepted()) << "the wheel goes on to the page";
    }
    settle();
    EXPECT_EQ(picker->shownTag(), shown);
    // The whole draft is compared, so a wheel that changed any field, not only the engine, would
    // fail here.
    EXPECT_EQ(screen->model().draft(), draft);
    EXPECT_FALSE(saveButton()->isEnabled());
}

TEST_F(StyleEditorPaneTest, AllowanceSwitchesEditTheDraftAndTurnBackToTheStyle)
{
    show();
    select("message");
    AllowanceToggles* toggles = parts().allowances;
    ASSERT_NE(toggles, nullptr);
    const std::vector<std::pair<QString, QString>> rows{
        {"Add a greeting and sign-off",
         "Opens with “Hi,” and closes with “Thanks,” when they fit. Uses a name only if you said one, and never adds "
         "a subject line."},
        {"Split into paragraphs", "Breaks long dictations into paragraphs. It never moves or reorders anything."},
        {"Use bullet lists", "Sets a run of items as a list, even when you didn't say “bullet list”."},
        {"Say it in fewer words", "Tightens the phrasing. Every idea you said still survives."},
        {"Shorten (may leave things out)",
         "Cuts secondary detail to give you the short version. This is the only setting that drops what you said."},
        {"Translate into another language",
         "Writes the result in the language you name in the instructions above, not the one you spoke."},
    };
    // The six allowances are cast from 0 to 5 in enum order, and the rows vector lists them in
    // that same order.
    for (int i = 0; i < 6; ++i) {
        const auto allowance = static_cast<StyleAllowance>(i);
        EXPECT_EQ(toggles->row(allowance)->titleText()->text(), rows[i].first);
        EXPECT_EQ(toggles->row(allowance)->detailText()->text(), rows[i].second);
        // The switches start from the shipped "message" style's allowances. The accessible checked
        // state must agree with the visual one.
        EXPECT_EQ(toggles->toggle(allowance)->isChecked(), Style::message().allows(allowance));
        const AccessibleNode toggle = accessibleOf(toggles->toggle(allowance));
        EXPECT_EQ(toggle.role, QAccessible::CheckBox);
        EXPECT_EQ(toggle.name, rows[i].first);
        EXPECT_EQ(toggle.description, rows[i].second);
        EXPECT_EQ(toggle.iface->state().checked, Style::message().allows(allowance));
    }

    // Two clicks on the same switch must give back a draft equal to the style. Save greys out
    // again, because the draft no longer differs.
    const StyleDraft before = screen->model().draft();
    StudioSwitch* translate = toggles->toggle(StyleAllowance::translate);
    click(translate);
    EXPECT_TRUE(screen->model().draft().allowances.contains(StyleAllowance::translate));
    EXPECT_TRUE(saveButton()->isEnabled());
    click(translate);
    EXPECT_EQ(screen->model().draft(), before);
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(translate->isChecked());
}

// Each field's accessible name is its caption, and its placeholder is never used as its name or
// description.
TEST_F(StyleEditorPaneTest, EveryFieldIsNamedByItsCaptionAndNoneByItsPrompt)
{
    show();
    select("message");
    const auto& p = parts();
    const std::vector<std::pair<QWidget*, QString>> fields{
        {screen->toolbar().name->field(), "Name"},
        {p.summary, "Description"},
        {p.instructions->editor(), "Instructions to the model"},
        {p.preview->parts().sample, "You say"},
        {p.preview->parts().resultText, "You get"},
        {p.preview->parts().returned, "What the model returned"},
    };
    for (const auto& [field, name] : fields) {
        const AccessibleNode node = accessibleOf(field);
        EXPECT_EQ(node.role, QAccessible::EditableText) << name.toStdString();
        EXPECT_EQ(node.name, name);
    }
    EXPECT_EQ(accessibleOf(screen->toolbar().name->field()).description, "Rename this style");
    // The summary has a placeholder, but an empty description shows it is not reported as one.
    EXPECT_EQ(accessibleOf(p.summary).description, "") << "the prompt is no description";
    // Qt says a menu's value as its name on Linux; its caption is its label, as a desktop relates them, and says the
    // value too, which Orca would not say otherwise.
    const auto labels = accessibleOf(p.engine).iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Engine, App default");
    EXPECT_EQ(accessibleOf(p.engine).role, QAccessible::ComboBox);
    // On failure, the whole accessible tree is printed to show which control has no name.
    EXPECT_TRUE(unnamedControls(screen->editor()).empty()) << accessibleTreeText(screen->editor()).toStdString();

    // The Verbatim pane shows a read-only prompt box instead of the instructions editor, and the
    // box takes the same name.
    select("verbatim");
    EXPECT_EQ(accessibleOf(parts().promptBox->view()).name, "Instructions to the model");
}

TEST_F(StyleEditorPaneTest, TypingKeepsTheFocusedFieldAndShowsMarkupLiterally)
{
    PaneBuilds paneBuilds;
    show();
    select("email");
    // The text carries a tag and an entity. Its length is pinned at 20 so that the cursor checks
    // below count plain characters, not rendered ones.
    const QString typed = "<b>bold</b> &amp; x!";
    ASSERT_EQ(typed.size(), 20);

    QLineEdit* name = screen->toolbar().name->field();
    name->setFocus();
    name->selectAll();
    // Select all, then type, replaces the name. The field object, its focus and its cursor must
    // survive each keystroke, and the title shows the markup literally.
    type(name, typed);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(screen->toolbar().name->field(), name);
    EXPECT_EQ(name->cursorPosition(), typed.size());
    EXPECT_EQ(parts().title->text(), typed);

    QLineEdit* summary = parts().summary;
    summary->setFocus();
    summary->end(false);
    // The summary is appended to, so the cursor must end at the old length plus 20.
    const int summaryStart = summary->text().size();
    type(summary, typed);
    EXPECT_TRUE(summary->hasFocus());
    EXPECT_EQ(parts().summary, summary);
    EXPECT_EQ(summary->cursorPosition(), summaryStart + typed.size());
    EXPECT_TRUE(QString::fromStdString(screen->model().draft().summary).endsWith(typed));

    PlainTextArea* instructions = parts().instructions->editor();
    instructions->setFocus();
    instructions->moveCursor(QTextCursor::End);
    type(instructions, typed);
    EXPECT_TRUE(instructions->hasFocus());
    EXPECT_EQ(parts().instructions->editor(), instructions);
    EXPECT_EQ(instructions->textCursor().position(), instructions->toPlainText().size());
    EXPECT_TRUE(QString::fromStdString(screen->model().draft().instructions).endsWith(typed));
    EXPECT_TRUE(instructions->toPlainText().endsWith(typed));
    // Showing and selecting account for the two builds. Typing in the three fields adds none,
    // since a rebuild would take the focus away.
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), 2);
    shot(screen.get(), "markup-typed");
}

} // namespace
} // namespace parlane
