// The Style preview under the editor, on scripted local models: the run button, what "YOU GET" shows through a
// run, the stale marker, how a fall-back is explained, and failures.
#include "catalog/ModelRegistry.h"
#include "model/CustomStyle.h"
#include "model/UserPreferences.h"
#include "kit/MetaText.h"
#include "kit/PaneHost.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioSwitch.h"
#include "studio/screens/AllowanceToggles.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylePreviewPane.h"
#include "studio/screens/StylesScreen.h"
#include "support/polish/ScriptedLocalPolish.h"
#include "support/WaitUntil.h"
#include "support/kit/PaneBuilds.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// Refers to the shared preview sample, so the length and equality checks read the same text the
// model scripts are written against.
const std::string& kSample = previewSample;

// 120 repeats of a 25-character phrase, 3000 characters in all. This is long enough for the "You
// say" column to grow well past the idle result.
std::string longSample()
{
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += "and then some more words ";
    return text;
}

// The screen is built on a scripted local polish service. Each run plays the next script added to
// the loader's book, so every test chooses what the model writes, when it stalls, and whether
// loading fails.
class StylePreviewPaneTest : public WidgetTest {
protected:
    ~StylePreviewPaneTest() override { screen.reset(); }

    // Names "m.gguf" as the app's polish model. Tests that skip this call, or store preferences
    // without a model, have no app engine to fall back on.
    void addPreferences()
    {
        auto prefs = std::make_shared<UserPreferences>();
        prefs->setSelectedPolishModelID("m.gguf");
        context().insert(prefs);
        context().save();
    }

    // A custom style with fixed instructions. A nullopt engine leaves the style on the app's
    // engine.
    std::string addStyle(const std::string& name, std::optional<std::string> engine = std::nullopt)
    {
        auto row = CustomStyle::create(name);
        row->setInstructions("Be brief");
        row->setEngineRaw(std::move(engine));
        context().insert(row);
        context().save();
        return row->id();
    }

    // Only the local engine is passed; the second engine slot is null. The default availability
    // comes from the source set here.
    void show()
    {
        screen =
            std::make_unique<StylesScreen>(context(), registry, PolishRehearsal::Engines{local.service.get(), nullptr});
        screen->model().setAvailabilitySource([] { return PolishEngineAvailability{}; });
        showAt(screen.get(), {1100, 1900});
        settle();
    }

    void select(const std::string& id)
    {
        for (const Style& style : screen->model().styles())
            if (style.id.rawValue == id)
                screen->model().select(style);
        settle();
    }

    // Sets the sample through the model's draft instead of by typing, for tests that only need a
    // sample in place.
    void setSample(const std::string& sample)
    {
        StyleDraft draft = screen->model().draft();
        draft.sample = sample;
        screen->model().setDraft(draft);
        settle();
    }

    // A Style of its own selected in the active window, the sample filled in.
    void showActiveWithSample()
    {
        addPreferences();
        const std::string id = addStyle("Mine");
        show();
        activate(screen.get());
        select(id);
        setSample(kSample);
    }

    // Clicks Run and waits until the preview state is no longer running. The settle afterwards
    // lets the pane show that end state.
    void runToEnd()
    {
        click(pane().run);
        ASSERT_TRUE(waitUntil([&] { return !screen->model().preview().state().asRunning(); }, "the preview to settle"));
        settle();
    }

    const StylePreviewPane::Parts& pane() const { return screen->editor()->parts().preview->parts(); }
    QString result() const { return pane().resultText->text(); }
    bool shows(const QWidget* widget) const { return widget->isVisible(); }
    // The outlined column around a preview part (the part sits in an inset holder inside the column).
    QRect columnAround(QWidget* part) const
    {
        QWidget* column = part->parentWidget()->parentWidget();
        return {column->mapTo(screen.get(), QPoint(0, 0)), column->size()};
    }
    // Both columns share top and bottom. Inside them, the result sits 7 px further down from its
    // column's top than the sample does from its own.
    void expectLevelColumns(const char* when) const
    {
        const QRect say = columnAround(pane().sample);
        const QRect get = columnAround(pane().result);
        EXPECT_EQ(say.top(), get.top()) << when;
        EXPECT_EQ(say.bottom(), get.bottom()) << when;
        EXPECT_EQ(pane().sample->mapTo(screen.get(), QPoint(0, 0)).y() - say.top(),
                  pane().result->mapTo(screen.get(), QPoint(0, 0)).y() - get.top() - 7)
            << "the contents stay at the top (" << when << ")";
    }
    StudioSwitch* toggle(StyleAllowance allowance) const
    {
        return screen->editor()->parts().allowances->toggle(allowance);
    }

    ScriptedLocalPolish local;
    SystemEngines systemEngines;
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    std::unique_ptr<StylesScreen> screen;
};

TEST_F(StylePreviewPaneTest, ARunShowsPolishingThenTheGrowingTextThenTheResult)
{
    PaneBuilds paneBuilds;
    addPreferences();
    const std::string id = addStyle("Mine");
    show();
    select(id);
    // Before any run, the result holds an idle hint in ink5 and no stale marker is shown. Both
    // columns have a minimum height even with an empty sample.
    EXPECT_EQ(result(), "Run the preview to polish what's on the left with these instructions.");
    EXPECT_EQ(pane().resultText->color(), StudioPalette::ink5);
    EXPECT_FALSE(shows(pane().stale));
    EXPECT_GE(pane().sample->height(), 92);
    EXPECT_GE(pane().result->height(), 100);

    // A sample of whitespace alone counts as nothing to run. The button is disabled and dimmed to
    // 0.4, and a click leaves the preview state idle.
    setSample("  \n \n  ");
    EXPECT_FALSE(pane().run->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(pane().run), 0.4);
    click(pane().run);
    EXPECT_TRUE(screen->model().preview().state().isIdle()) << "nothing to run";

    PlainTextArea* sample = pane().sample;
    sample->setFocus();
    sample->selectAll();
    type(sample, QString::fromStdString(kSample));
    EXPECT_TRUE(sample->hasFocus());
    EXPECT_EQ(pane().sample, sample);
    EXPECT_EQ(sample->textCursor().position(), int(kSample.size()));
    EXPECT_EQ(screen->model().draft().sample, kSample);
    EXPECT_TRUE(pane().run->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(pane().run), 1.0);

    // The script writes its first chunk, then waits at the gate, then writes the rest with an end
    // marker. The end marker must not reach the final text.
    auto gate = std::make_shared<ScriptGate>();
    local.loader.book().add(stallingScript("We could meet on Thursday at noon\nand then walk over ", gate,
                                           "to the office together.<|im_end|>"));
    click(pane().run);
    EXPECT_EQ(result(), "Polishing…");
    EXPECT_EQ(pane().resultText->color(), StudioPalette::ink2);
    EXPECT_EQ(pane().run->text(), "Running…");
    EXPECT_FALSE(pane().run->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(pane().run), 0.4);
    // Both conditions are needed: the gate can be waiting before the pane has replaced
    // "Polishing…" with the first streamed text.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting() && result() != "Polishing…"; },
                          "the engine at the gate with the preview under way"));
    EXPECT_TRUE(result().startsWith("We could meet on Thursday at noon\n"));
    EXPECT_FALSE(shows(pane().stale));
    shot(screen.get(), "preview-running");

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !screen->model().preview().state().asRunning(); }, "the preview to settle"));
    settle();
    EXPECT_EQ(result(), "We could meet on Thursday at noon\nand then walk over to the office together.");
    EXPECT_EQ(pane().run->text(), "Run preview");
    EXPECT_DOUBLE_EQ(dimmingOf(pane().run), 1.0);
    EXPECT_FALSE(shows(pane().fellBack));
    EXPECT_FALSE(shows(pane().stale));
    shot(screen.get(), "preview-done");

    // The result stays; the marker follows what a run would use now, not the sample.
    click(toggle(StyleAllowance::bulletLists));
    EXPECT_TRUE(shows(pane().stale));
    EXPECT_EQ(pane().stale->text(), "INSTRUCTIONS CHANGED — RUN AGAIN");
    click(toggle(StyleAllowance::bulletLists));
    EXPECT_FALSE(shows(pane().stale));
    sample->moveCursor(QTextCursor::End);
    sample->setFocus();
    type(sample, " please");
    EXPECT_FALSE(shows(pane().stale));
    EXPECT_EQ(result(), "We could meet on Thursday at noon\nand then walk over to the office together.");
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), 2);
}

// By ear: while the result streams in, the bus hears only the pieces that come (never the whole text gone and come
// again at each piece, which floods a screen reader); the run's end says the result, or why it is the words as they
// were; and "You get" is a stop of the Tab chain, read by keys.
TEST_F(StylePreviewPaneTest, ARunIsHeardPieceByPieceAndItsResultSaidAtTheEnd)
{
    showActiveWithSample();
    // The result is a Tab stop, so a keyboard user can reach it and read it.
    EXPECT_TRUE(pane().resultText->focusPolicy() & Qt::TabFocus);

    auto gate = std::make_shared<ScriptGate>();
    local.loader.book().add(stallingScript("We could meet on Thursday at noon\nand then walk over ", gate,
                                           "to the office together.<|im_end|>"));
    click(pane().run);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting() && result() != "Polishing…"; },
                          "the engine at the gate with the preview under way"));
    // The log starts only once the gate holds. It records the streaming of the rest and the run's
    // end, not the run's start.
    settle();
    AccessibleEventLog log;
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !screen->model().preview().state().asRunning(); }, "the preview to settle"));
    settle();
    // Streamed text must reach assistive technology as inserts only; removing or replacing the
    // whole text would be heard again at every piece. The end is announced once, as the full
    // result.
    EXPECT_TRUE(log.of(QAccessible::TextRemoved, pane().resultText).empty());
    EXPECT_TRUE(log.of(QAccessible::TextUpdated, pane().resultText).empty());
    EXPECT_FALSE(log.of(QAccessible::TextInserted, pane().resultText).empty());
    EXPECT_TRUE(log.of(QAccessible::TextSelectionChanged, pane().resultText).empty()) << "nothing was selected";
    EXPECT_TRUE(log.of(QAccessible::TextCaretMoved, pane().resultText).empty()) << "the caret stayed";
    EXPECT_EQ(log.announced(), QStringList{"We could meet on Thursday at noon\nand then walk over to the office together."});

    log.clear();
    // A far shorter answer than the sample makes the run fall back. The single announcement gives
    // the fall-back and why, instead of the result.
    local.loader.book().add(ModelScript::pieces({"We could meet."}));
    runToEnd();
    ASSERT_TRUE(shows(pane().fellBack));
    const QStringList said = log.announced();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().startsWith("Fell back to your words", Qt::CaseInsensitive)) << said.front().toStdString();
    EXPECT_TRUE(said.front().contains("dropped too much", Qt::CaseInsensitive)) << said.front().toStdString();
}

// A small model makes dozens of pieces a second; a screen reader told of each falls behind, and once far behind it
// drops what comes next, the run's end with it. What came is told a few times a second, the end whole.
TEST_F(StylePreviewPaneTest, AFastStreamIsToldAFewTimesASecondAndItsEndIsSaid)
{
    showActiveWithSample();
    // 300 pieces, first and last distinct. At most 3 inserts plus one per 200 ms may be reported,
    // so a 1000 ms run allows 8.
    std::vector<std::string> pieces(300, " and");
    pieces.front() = "We could meet on Thursday";
    pieces.back() = " then.";
    local.loader.book().add(ModelScript::pieces(pieces));
    AccessibleEventLog log;
    QElapsedTimer took;
    took.start();
    runToEnd();
    const qint64 ms = took.elapsed();
    const auto told = log.of(QAccessible::TextInserted, pane().resultText).size();
    EXPECT_LE(told, static_cast<std::size_t>(3 + ms / 200)) << told << " inserts told in " << ms << " ms";
    EXPECT_EQ(log.announced().size(), 1) << log.announced().join(" | ").toStdString();
    EXPECT_FALSE(screen->model().preview().state().asRunning());
}

// Return on "Run preview" greys it, and the focus stays on it until the run ends, though the result grows over the
// place below: the keys typed meanwhile (letters, Return, Space) edit no field and start no run. A reader hears a
// greyed button that has the focus and cannot be pressed; then the run's end, on the button pressable again.
TEST_F(StylePreviewPaneTest, ReturnOnRunPreviewKeepsTheFocusOnItAndTheKeysEditNothingWhileItRuns)
{
    showActiveWithSample();
    StudioButton* run = pane().run;
    const std::string grown = longSample();
    auto gate = std::make_shared<ScriptGate>();
    // The long text streams, then stops at the gate before its end marker, so the run stays open
    // while the focus checks run.
    local.loader.book().add(stallingScript(grown, gate, "<|im_end|>"));
    run->setFocus(Qt::TabFocusReason);
    QTest::keyClick(run, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting() && result() != "Polishing…"; },
                          "the engine at the gate with the preview under way"));
    settle();
    // On failure, prints the class and shown text of whatever holds the focus instead of the
    // button.
    const auto focusOnRun = [&](const char* when) {
        EXPECT_EQ(QApplication::focusWidget(), run)
            << when << ": on " << QApplication::focusWidget()->metaObject()->className() << " "
            << shownText(QApplication::focusWidget()).toStdString();
    };
    focusOnRun("running");
    EXPECT_EQ(run->text(), "Running…");
    // While running, the button keeps the focus but cannot be pressed. Assistive technology sees
    // it as focused and disabled, with no press action.
    EXPECT_FALSE(run->pressable());
    EXPECT_DOUBLE_EQ(dimmingOf(run), 0.4);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(run);
    EXPECT_TRUE(reader->state().focused);
    EXPECT_TRUE(reader->state().disabled);
    EXPECT_FALSE(reader->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    AccessibleEventLog log;
    // The keys go to whatever has the focus. The sample must stay unchanged and the gate still
    // waiting, so no second run started.
    QTest::keyClicks(QApplication::focusWidget(), "ab");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    focusOnRun("keys typed");
    EXPECT_EQ(pane().sample->text().toStdString(), kSample);
    EXPECT_EQ(screen->model().draft().sample, kSample);
    EXPECT_TRUE(gate->isWaiting()) << "the run under way goes on";

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !screen->model().preview().state().asRunning(); }, "the preview to settle"));
    settle();
    // After the end, the same button object holds the focus and is pressable again. One run
    // finished, and its end was announced once.
    ASSERT_EQ(pane().run, run);
    focusOnRun("ended");
    EXPECT_TRUE(run->pressable());
    EXPECT_FALSE(reader->state().disabled);
    EXPECT_EQ(run->text(), "Run preview");
    EXPECT_TRUE(screen->model().preview().state().asDone()) << "the one run, to its end";
    EXPECT_TRUE(result().startsWith("and then some more words")) << result().toStdString();
    EXPECT_EQ(log.announced().size(), 1) << log.announced().join(" | ").toStdString();
    EXPECT_EQ(pane().sample->text().toStdString(), kSample);
}

TEST_F(StylePreviewPaneTest, YouSayAndYouGetEndLevelWhicheverIsTaller)
{
    addPreferences();
    const std::string id = addStyle("Mine");
    show();
    select(id);
    // Short, medium and 3000-character samples. Each pass is labelled by its first 12 characters
    // in failure messages.
    for (const std::string& sample :
         {std::string("Hi."), kSample, longSample()}) {
        setSample(sample);
        expectLevelColumns(sample.substr(0, 12).c_str());
    }
    // The long sample makes the "You say" column more than 40 px taller than the idle result, so
    // the level check was made with the sample side as the taller one.
    EXPECT_GT(columnAround(pane().sample).height(), pane().result->height() + 40)
        << "the last sample is taller than the idle result";
    shot(screen.get(), "preview-level");
}

TEST_F(StylePreviewPaneTest, AFallBackNamesTheReasonTheAllowanceAndWhatTheModelReturned)
{
    addPreferences();
    const std::string id = addStyle("Mine");
    show();
    select(id);
    setSample(kSample);

    const std::string german = "Wir könnten uns am Donnerstag um zwölf Uhr treffen und danach gemeinsam zum Büro "
                               "hinüber gehen, wenn es dir recht ist.";
    // An answer in another language makes the run fall back. The sample is shown as the result, a
    // hint names the allowance that would have let it through, and the model's own output is shown
    // below in ink3.
    local.loader.book().add(ModelScript::pieces({german}));
    runToEnd();
    EXPECT_EQ(result().toStdString(), kSample);
    EXPECT_TRUE(shows(pane().fellBack));
    EXPECT_EQ(pane().fellBack->text(), "FELL BACK TO YOUR WORDS — THE OUTPUT CHANGED LANGUAGE");
    expectLevelColumns("the result with its fall-back notes is the taller");
    ASSERT_TRUE(shows(pane().hint));
    EXPECT_EQ(pane().hint->text(), "“TRANSLATE INTO ANOTHER LANGUAGE” WOULD HAVE ALLOWED THIS");
    EXPECT_TRUE(shows(pane().returnedCaption));
    EXPECT_EQ(pane().returnedCaption->text(), "WHAT THE MODEL RETURNED");
    EXPECT_EQ(pane().returned->text().toStdString(), german);
    EXPECT_EQ(pane().returned->color(), StudioPalette::ink3);
    shot(screen.get(), "preview-fell-back");
    // Turning translate on hides the hint at once. The fall-back line stays, because it describes
    // the last run, not the draft.
    click(toggle(StyleAllowance::translate));
    EXPECT_FALSE(shows(pane().hint));
    EXPECT_TRUE(shows(pane().fellBack));

    // Translate is turned back off first, so the next fall-back's hint is worked out without it.
    click(toggle(StyleAllowance::translate));
    local.loader.book().add(ModelScript::pieces({"We could meet."}));
    runToEnd();
    EXPECT_EQ(pane().fellBack->text(), "FELL BACK TO YOUR WORDS — THE OUTPUT DROPPED TOO MUCH");
    EXPECT_EQ(pane().hint->text(), "“SHORTEN (MAY LEAVE THINGS OUT)” WOULD HAVE ALLOWED THIS");
    EXPECT_TRUE(shows(pane().hint));

    // 400 one-character pieces with no end marker. The run stops at the length cap; no allowance
    // would permit that, so no hint shows, but the partial output does.
    ModelScript capped;
    for (int i = 0; i < 400; ++i)
        capped.steps.push_back(ScriptedStep::piece("w"));
    local.loader.book().add(capped);
    runToEnd();
    EXPECT_EQ(pane().fellBack->text(), "FELL BACK TO YOUR WORDS — THE MODEL RAN PAST THE LENGTH CAP");
    EXPECT_FALSE(shows(pane().hint));
    EXPECT_TRUE(shows(pane().returnedCaption));

    // Too long for the engine: no model output to show.
    std::string longSample;
    while (longSample.size() < 30000)
        longSample += "we could meet on thursday at noon ";
    setSample(longSample);
    runToEnd();
    EXPECT_EQ(pane().fellBack->text(), "FELL BACK TO YOUR WORDS — TOO LONG FOR THIS ENGINE");
    EXPECT_FALSE(shows(pane().returnedCaption));
    EXPECT_FALSE(shows(pane().returned));
}

TEST_F(StylePreviewPaneTest, FailuresAndTheAppsEngineStandingIn)
{
    // No preferences are stored yet, so the "apple" style has nothing to run on. The failure text
    // shows in the warning colour, and there is no fall-back note because no fall-back ran.
    const std::string apple = addStyle("On Apple", "apple");
    show();
    select(apple);
    setSample(kSample);
    runToEnd();
    EXPECT_EQ(result(), "No polish engine is configured yet.");
    EXPECT_EQ(pane().resultText->color(), StudioPalette::warning);
    EXPECT_FALSE(shows(screen->editor()->parts().fallbackNote));

    // Once the app names a polish model, the same run falls back to it. The scripted answer
    // appears, together with the note saying the app's engine stood in.
    addPreferences();
    settle();
    local.loader.book().add(ModelScript::pieces({previewRewrite}));
    runToEnd();
    EXPECT_EQ(result().toStdString(), previewRewrite);
    ASSERT_TRUE(shows(screen->editor()->parts().fallbackNote));
    EXPECT_TRUE(visibleTexts(screen->editor())
                    .contains("This style's engine isn't available, so the preview ran on the app's — the same "
                              "thing a dictation would do."));
    shot(screen.get(), "preview-app-engine");

    // Selecting another style resets the result to the idle hint and hides the fall-back note.
    select("magic");
    EXPECT_EQ(result(), "Run the preview to polish what's on the left with these instructions.");
    EXPECT_FALSE(shows(screen->editor()->parts().fallbackNote));
}

TEST_F(StylePreviewPaneTest, WithNoPolishModelTheEngineNoteSaysWhatThePreviewFinds)
{
    // Preferences exist, but name no polish model.
    context().insert(std::make_shared<UserPreferences>());
    context().save();
    const std::string apple = addStyle("On Apple", "apple");
    show();
    select(apple);
    // Nothing polishes instead: the note says so rather than promising the app's engine.
    EXPECT_EQ(screen->editor()->parts().engineNote->text(),
              "Apple Intelligence doesn't run here: this system has no on-device language model. Pick a polish model "
              "on the Models screen to polish your dictations.");
    setSample(kSample);
    runToEnd();
    EXPECT_EQ(result(), "Pick a polish model on the Models screen to polish your dictations.");
    ASSERT_TRUE(shows(screen->editor()->parts().fallbackNote));
    EXPECT_TRUE(visibleTexts(screen->editor())
                    .contains("This style's engine isn't available, and the app's couldn't run either — a dictation "
                              "would stay unpolished too."));
    shot(screen.get(), "preview-no-polish-model");
}

// The two fall-back notes are shared with the road cases. The road test checks that each road
// never says the one its result contradicts.
const QString kRanOnTheApps = "This style's engine isn't available, so the preview ran on the app's — the same thing "
                              "a dictation would do.";
const QString kTheAppsCouldNotRun = "This style's engine isn't available, and the app's couldn't run either — a "
                                    "dictation would stay unpolished too.";

// A road a run takes to its end, and what the pane shows and says there.
struct PreviewRoad {
    const char* name;
    std::optional<std::string> styleEngine; // the Style's own; none for the app's
    bool polishModel = true;                // the preferences name one
    std::optional<std::string> loadFailure;
    std::optional<std::string> answer; // what the model writes
    bool verbatim = false;
    std::optional<std::string> result; // what "You get" shows; none: the engine's own failure text
    std::optional<QString> note;       // the note under the preview
};

// Lets gtest print a road by its name in failure output instead of dumping its bytes.
void PrintTo(const PreviewRoad& road, std::ostream* out)
{
    *out << road.name;
}

class StylePreviewRoadTest : public StylePreviewPaneTest, public ::testing::WithParamInterface<PreviewRoad> {};

// What is shown and said is true on each road, and said once the run is over, whether or not it ever ran: the note
// never claims the app's engine ran where it did not, nor takes back what it said a moment before.
TEST_P(StylePreviewRoadTest, TheEndIsSaidAndTheNoteIsTrue)
{
    // Sets up the road: preferences with or without the app's model, the built-in Verbatim or a
    // custom style on the road's engine, an optional load failure and an optional scripted answer.
    const PreviewRoad& road = GetParam();
    auto prefs = std::make_shared<UserPreferences>();
    if (road.polishModel)
        prefs->setSelectedPolishModelID("m.gguf");
    context().insert(prefs);
    context().save();
    const std::string id = road.verbatim ? std::string("verbatim") : addStyle("Mine", road.styleEngine);
    if (road.loadFailure)
        local.loader.failLoadsWith(road.loadFailure);
    if (road.answer)
        local.loader.book().add(ModelScript::pieces({*road.answer}));
    show();
    activate(screen.get());
    select(id);
    setSample(kSample);

    AccessibleEventLog log;
    runToEnd();
    const auto& state = screen->model().preview().state();
    // A road with no expected result must end in the failed state, with some failure text shown.
    if (road.result) {
        EXPECT_EQ(result().toStdString(), *road.result);
    } else {
        ASSERT_TRUE(state.asFailed());
        EXPECT_FALSE(result().isEmpty());
    }
    const StylePreviewRunner& preview = screen->model().preview();
    // The note's visibility, its text and the runner's fell-back flag must all agree with whether
    // the road expects a note.
    EXPECT_EQ(shows(screen->editor()->parts().fallbackNote), road.note.has_value());
    if (road.note) {
        EXPECT_EQ(screen->editor()->parts().fallbackText->text(), *road.note);
    }
    EXPECT_EQ(preview.fellBackToAppEngine(), road.note.has_value());

    // What is announced at the end is the result, then the note if there is one, each once.
    QStringList expected{result()};
    if (road.note)
        expected << *road.note;
    EXPECT_EQ(log.announced().join('\n'), expected.join('\n')) << "the result, then the note, once each";

    // Asked again, the same end is said again.
    log.clear();
    runToEnd();
    ASSERT_FALSE(log.announced().isEmpty());
    EXPECT_TRUE(log.announced().front().startsWith(result())) << log.announced().join(" | ").toStdString();
    const QString everything = log.announced().join('\n');
    EXPECT_FALSE(everything.contains(road.note == kTheAppsCouldNotRun ? kRanOnTheApps : kTheAppsCouldNotRun));
}

// Six roads. The name generator turns each road's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Roads, StylePreviewRoadTest,
    ::testing::Values(
        PreviewRoad{"theAppsModelStandsInAndAnswers", "apple", true, std::nullopt, previewRewrite, false,
                    previewRewrite, kRanOnTheApps},
        PreviewRoad{"theAppsModelFailsToLoad", "apple", true, "not a model", previewRewrite, false, std::nullopt,
                    kTheAppsCouldNotRun},
        PreviewRoad{"theAppsModelAnswersNothing", "apple", true, std::nullopt, "", false,
                    std::string(PolishRehearsal::emptyOutputMessage), kRanOnTheApps},
        PreviewRoad{"noPolishModelForAStyleWhoseEngineCannotRun", "apple", false, std::nullopt, std::nullopt, false,
                    "Pick a polish model on the Models screen to polish your dictations.", kTheAppsCouldNotRun},
        PreviewRoad{"noPolishModelAtAll", std::nullopt, false, std::nullopt, std::nullopt, false,
                    "Pick a polish model on the Models screen to polish your dictations.", std::nullopt},
        PreviewRoad{"verbatim", std::nullopt, true, std::nullopt, std::nullopt, true, kSample, std::nullopt}),
    [](const ::testing::TestParamInfo<PreviewRoad>& info) { return std::string(info.param.name); });

TEST_F(StylePreviewPaneTest, VerbatimAndMarkupShowTheTextAsItIs)
{
    addPreferences();
    show();
    select("verbatim");
    EXPECT_TRUE(visibleTexts(screen->editor()).contains("PREVIEW"));
    // The sample has spaces around it and a trailing newline, which the result drops. The markup
    // and the entity are shown as characters. The click is followed only by a settle, with no
    // wait, so the result must already be there.
    setSample("  Hello <b>there</b> &amp; you.\n");
    click(pane().run);
    settle();
    EXPECT_EQ(result(), "Hello <b>there</b> &amp; you.");
    EXPECT_EQ(pane().resultText->toPlainText(), "Hello <b>there</b> &amp; you.");
    EXPECT_FALSE(shows(pane().fellBack));
    EXPECT_FALSE(shows(pane().stale));
    shot(screen.get(), "verbatim-preview");

    select("magic");
    setSample(kSample);
    // Markup in the model's answer is likewise kept as plain text in both the displayed and the
    // plain-text form.
    const std::string marked = "We could meet on <i>Thursday</i> at noon and then walk over to the office together.";
    local.loader.book().add(ModelScript::pieces({marked}));
    runToEnd();
    EXPECT_EQ(result().toStdString(), marked);
    EXPECT_EQ(pane().resultText->toPlainText().toStdString(), marked);
}

} // namespace
} // namespace parlane
