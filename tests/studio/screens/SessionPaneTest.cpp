// The History screen's take pane on real widgets over a real store: the three transcript modes and the word diff,
// takes without a polish, copying, the notes and labels, and re-polishing through the take's view model on a
// scripted local engine (streaming, the outcome, another take chosen meanwhile, the take deleted meanwhile).
#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "model/CustomStyle.h"
#include "model/RecordSchema.h"
#include "platform/clipboard/Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "kit/FocusRing.h"
#include "kit/ListRows.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/SegmentedPicker.h"
#include "kit/StudioButton.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioStat.h"
#include "kit/TabOrder.h"
#include "studio/screens/AsSpokenBox.h"
#include "studio/screens/DiffText.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/SessionPane.h"
#include "support/FixedDates.h"
#include "support/ScopedIcuLocale.h"
#include "support/polish/ScriptedLocalPolish.h"
#include "support/WaitUntil.h"
#include "support/dictation/OwnHotKeyKit.h"
#include "support/kit/PaneBuilds.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using SegmentKind = TranscriptDiff::Segment::Kind;
using R = PolishFallbackReason;

// A character run of a document: its text, colour and strike-through.
struct ShownRun {
    // The fragment's text with surrounding spaces trimmed, so a run compares equal to its words
    // alone.
    QString text;
    // An invalid colour when the fragment sets no foreground of its own; the tests read that as
    // the text's own colour.
    QColor color;
    // Read from the fragment's character format, which is how removed words are told apart from
    // the rest.
    bool struck;
};

// Walks every block and every fragment of the document; a fragment is a stretch of one character
// format, so neighbouring words with the same format come back as one run, as "So the plan is"
// does in the polished diff below.
std::vector<ShownRun> shownRuns(const QTextDocument* document)
{
    std::vector<ShownRun> out;
    // Blocks are walked in document order, so the runs come out in reading order, the order the
    // tests index them by.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Skips fragments that are only spaces, such as the separator between a removed and an
            // inserted word; counted, they would break the exact run counts the tests assert.
            if (fragment.text().trimmed().isEmpty())
                continue;
            // Only a foreground the format sets itself is read, so unformatted text comes back as
            // an invalid colour rather than whatever a default brush holds.
            out.push_back({fragment.text().trimmed(),
                           format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor(),
                           format.fontStrikeOut()});
        }
    return out;
}

// Each test gets a real store, a scripted local polish engine, a fake clipboard and a History
// screen built on first use; helpers find the pane's parts by label, segment or menu text.
class SessionPaneTest : public WidgetTest {
protected:
    SessionPaneTest()
    {
        // Both model ids the takes refer to are in the manifest, so their labels read "Model
        // parakeet-v3" and "Model qwen.gguf"; an id absent from it, such as "gone.gguf", is shown
        // bare.
        writeManifest(resources(), {manifestModel("parakeet-v3", "stt"), manifestModel("qwen.gguf")});
        // The local provider with a chosen model id is what lets Re-polish run; TheRepolishMenu
        // clears the id and removes these preferences to see it disabled.
        preferences->setPolishProvider("local");
        preferences->setSelectedPolishModelID("m.gguf");
        // Inserted and saved like any record, so TheRepolishMenu can later remove it from the
        // store.
        context().insert(preferences);
        context().save();
    }
    // Drops the screen first, before the pasteboard, registry, hot keys and polish engine it was
    // built over and before the base tears the store down.
    ~SessionPaneTest() override { screen.reset(); }

    // Every take lasts 75.9 seconds and the pane shows that as "1:15", so the seconds are cut, not
    // rounded, which would give 1:16. A polish model id is set only when there is polished text.
    std::shared_ptr<DictationSession> add(std::string raw, std::string polished, platform::TimePoint at = kMarch5)
    {
        auto take = std::make_shared<DictationSession>(platform::Uuid::random(), at, 75.9, std::nullopt, std::move(raw),
                                                       polished, polished, "parakeet-v3",
                                                       polished.empty() ? std::nullopt
                                                                        : std::optional<std::string>("qwen.gguf"),
                                                       "en-GB", std::vector<std::string>{}, false);
        // The style id is what the crumb shows as MAGIC and what the Re-polish menu marks as the
        // take's style.
        take->setStyleID(std::string("magic"));
        // Inserted and saved at once so the screen's list and pane see the take as stored, with no
        // pending changes.
        context().insert(take);
        context().save();
        return take;
    }

    // The History screen with its default pane, showing `take`.
    SessionPane& show(const std::shared_ptr<DictationSession>& take)
    {
        // Built once and kept, so later calls in a loop only change the selection; a fixed size
        // keeps the shots and scroll ranges stable.
        if (!screen) {
            screen = std::make_unique<HistoryScreen>(context(), pasteboard, registry, hotKeys.kit,
                                                     PolishEngines{polish.service.get(), nullptr}, library());
            showAt(screen.get(), {1100, 720});
        }
        // Selecting a take builds a fresh pane, and the one shown before is deleted later, so a
        // reference from an earlier call is stale after choosing another take; settle runs the
        // queued work first.
        screen->model().selectSession(*take);
        settle();
        return pane();
    }
    SessionPane& pane() const
    {
        // Null when the host shows anything other than a take's pane; the expectation records
        // that, but the reference is taken anyway.
        auto* shown = qobject_cast<SessionPane*>(screen->paneHost()->content());
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    // Asks about visibility relative to the window, so a part hidden by its own flag or a hidden
    // ancestor counts as not shown.
    static bool shows(QWidget* part) { return part->isVisibleTo(part->window()); }
    // "?" when no figure carries the label, so a missing stat fails the comparison instead of
    // reading an empty value.
    static QString stat(SessionPane& pane, const QString& label)
    {
        for (StudioStat* figure : pane.parts().stats->figures())
            if (figure->label() == label)
                return figure->value();
        return "?";
    }
    static QString crumb(SessionPane& pane) { return pane.parts().crumb->line()->text(); }
    // Clicks the segment whose index is the mode's enum value: polished is 0, as
    // ThreeModesOfAPolishedTake checks. A disabled picker ignores the click.
    static void pick(SessionPane& pane, TranscriptMode mode)
    {
        click(pane.parts().picker->segment(static_cast<int>(mode)));
        settle();
    }
    // An empty string when the fake clipboard holds no text.
    QString clipboard() const { return QString::fromStdString(pasteboard.text().value_or("")); }
    // Null when no menu action has that text; callers dereference the result, so a misspelt style
    // name crashes the test.
    static QAction* menuItem(SessionPane& pane, const QString& name)
    {
        for (QAction* item : pane.parts().repolish->items()->actions())
            if (item->text() == name)
                return item;
        return nullptr;
    }
    // A re-polish that streams its first piece, waits at the gate, then ends with the rewrite.
    std::shared_ptr<ScriptGate> scriptRewrite()
    {
        auto gate = std::make_shared<ScriptGate>();
        polish.loader.book().add(stallingScript("<transcript>\nWe could meet on Thursday afternoon, ", gate,
                                                "at the office.</transcript>"));
        return gate;
    }

    // A fixed ICU locale keeps the crumb's date and time, "5 MAR 2025 · 14:07", the same on every
    // machine.
    ScopedIcuLocale locale{"en_GB"};
    ScriptedLocalPolish polish;
    SystemEngines systemEngines;
    // Resolves model ids into the labels under MODEL and POLISH, from the library, its Application
    // Support folder and the manifest's resources.
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    std::shared_ptr<UserPreferences> preferences = std::make_shared<UserPreferences>();
    parlane::testing::OwnHotKeyKit hotKeys;
    platform::FakeClipboard pasteboard;
    std::unique_ptr<HistoryScreen> screen;
};

TEST_F(SessionPaneTest, ThreeModesOfAPolishedTake)
{
    // The raw text has 6 words and the polished 5, so the WORDS figure tells which text the pane
    // counts.
    auto take = add("um so the plan is ready", "So the plan is done.");
    SessionPane& p = show(take);
    const auto& parts = p.parts();
    EXPECT_EQ(p.model().mode(), TranscriptMode::polished);
    EXPECT_TRUE(parts.picker->isEnabled());
    EXPECT_EQ(parts.picker->current(), 0);
    EXPECT_EQ(parts.text->text(), "So the plan is done.");
    EXPECT_TRUE(shows(parts.asSpoken));
    EXPECT_EQ(parts.asSpoken->body()->text(), "um so the plan is ready");
    EXPECT_FALSE(shows(parts.diff));
    EXPECT_FALSE(shows(parts.note));
    // Date, time, duration, style and polish status, joined by middle dots.
    EXPECT_EQ(crumb(p), "5 MAR 2025 · 14:07 · 1:15 · MAGIC · POLISHED");
    // Counts the shown text: 5 for the polished words here, 6 once the original is picked.
    EXPECT_EQ(stat(p, "WORDS"), "5");
    EXPECT_EQ(stat(p, "DURATION"), "1:15");
    EXPECT_EQ(stat(p, "MODEL"), "Model parakeet-v3");
    EXPECT_EQ(stat(p, "POLISH"), "Model qwen.gguf");
    EXPECT_EQ(parts.repolish->text(), "Re-polish");
    EXPECT_TRUE(parts.exportButton->isVisible());
    EXPECT_TRUE(parts.copy->prominent());
    EXPECT_TRUE(parts.deleteButton->destructive());
    shot(screen.get(), "polished");

    // In the original mode the as-spoken box is hidden, since the main text already shows the raw
    // words.
    pick(p, TranscriptMode::original);
    EXPECT_EQ(parts.text->text(), "um so the plan is ready");
    EXPECT_FALSE(shows(parts.asSpoken));
    EXPECT_EQ(stat(p, "WORDS"), "6");
    shot(screen.get(), "original");

    pick(p, TranscriptMode::diff);
    EXPECT_FALSE(shows(parts.asSpoken));
    EXPECT_FALSE(shows(parts.text));
    ASSERT_TRUE(shows(parts.diff));
    EXPECT_TRUE(visibleTexts(&p).contains("REMOVED"));
    EXPECT_TRUE(visibleTexts(&p).contains("ADDED"));
    // Palette colours are resolved on the diff widget itself, the widget whose document the runs
    // are read from.
    const QColor danger = StudioPalette::danger.on(parts.diff);
    const QColor success = StudioPalette::success.on(parts.diff);
    const auto runs = shownRuns(parts.diff->text()->document());
    // "um" removed, "So the plan is" kept, "ready" removed, "done." inserted: four runs, the kept
    // words matched across the case change of "so".
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "um");
    EXPECT_EQ(runs[0].color, danger);
    EXPECT_TRUE(runs[0].struck);
    EXPECT_EQ(runs[1].text, "So the plan is") << "unchanged words in the polished spelling";
    EXPECT_FALSE(runs[1].color.isValid()) << "unchanged words take the text's own colour";
    EXPECT_FALSE(runs[1].struck);
    EXPECT_EQ(runs[2].text, "ready");
    EXPECT_TRUE(runs[2].struck);
    EXPECT_EQ(runs[3].text, "done.");
    EXPECT_EQ(runs[3].color, success);
    EXPECT_FALSE(runs[3].struck);
    // The plain text keeps both sides in place, the removed word before the one inserted at the
    // same spot.
    EXPECT_EQ(parts.diff->text()->toPlainText(), "um So the plan is ready done.");
    shot(screen.get(), "diff");
}

TEST_F(SessionPaneTest, DiffRunsOfEdgeCasesAndLongTexts)
{
    std::string many;
    std::string others;
    // 1501 distinct words per side, none shared, which the case named "over the word limit"
    // expects to come out as one removed and one inserted run rather than a word-by-word diff.
    for (int i = 0; i < 1501; ++i) {
        many += "word" + std::to_string(i) + " ";
        others += "other" + std::to_string(i) + " ";
    }
    struct Case {
        const char* name;
        std::string raw;
        std::string polished;
        std::vector<std::pair<SegmentKind, std::string>> runs;
    };
    const std::vector<Case> cases{
        {"case only", "the Plan is READY", "The plan is ready", {{SegmentKind::same, "The plan is ready"}}},
        {"empty raw", "", "Hello there.", {{SegmentKind::inserted, "Hello there."}}},
        {"over the word limit", many, others, {{SegmentKind::removed, ""}, {SegmentKind::inserted, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionPane& p = show(add(c.raw, c.polished));
        pick(p, TranscriptMode::diff);
        const auto& segments = p.model().diffRuns();
        ASSERT_EQ(segments.size(), c.runs.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].kind, c.runs[i].first);
            // Checks a segment's text only when the case gives one; for the long case only the
            // kinds are checked.
            if (!c.runs[i].second.empty()) {
                EXPECT_EQ(segments[i].text, c.runs[i].second);
            }
        }
        const auto shown = shownRuns(p.parts().diff->text()->document());
        // The document's shown runs match the model's segments one for one, since whitespace
        // fragments are skipped.
        ASSERT_EQ(shown.size(), c.runs.size());
        // The first shown run is struck through exactly when the first segment is a removal.
        EXPECT_EQ(shown.front().struck, c.runs.front().first == SegmentKind::removed);
    }
    shot(screen.get(), "diff-long");
    // No words on either side.
    EXPECT_EQ(DiffText::runs({}).front().text, "Nothing was transcribed.");
}

TEST_F(SessionPaneTest, ATakeWithoutAPolish)
{
    struct Case {
        const char* name;
        std::optional<bool> skipped;
        std::optional<bool> fellBack;
        const char* status;
    };
    // Without a polish the status comes from the two flags: neither set is DRAFT, skipped is
    // VERBATIM, and a fall-back with skipping unset to false is RAW.
    for (const Case& c : std::vector<Case>{{"draft", std::nullopt, std::nullopt, "DRAFT"},
                                           {"skipped", true, std::nullopt, "VERBATIM"},
                                           {"fell back", false, true, "RAW"}}) {
        SCOPED_TRACE(c.name);
        // Three words split by a space and a line break, so the count treats both as separators.
        auto take = add("a b\nc", "");
        take->setPolishSkipped(c.skipped);
        take->setPolishDidFallBack(c.fellBack);
        context().save();
        SessionPane& p = show(take);
        EXPECT_FALSE(p.parts().picker->isEnabled());
        // With no polish to show the picker is disabled and held on the original.
        EXPECT_EQ(p.parts().picker->current(), static_cast<int>(TranscriptMode::original));
        // The button offers a first "Polish" instead of "Re-polish" when the take has none.
        EXPECT_EQ(p.parts().repolish->text(), "Polish");
        EXPECT_FALSE(shows(p.parts().asSpoken));
        EXPECT_TRUE(crumb(p).endsWith(c.status)) << crumb(p).toStdString();
        EXPECT_EQ(stat(p, "WORDS"), "3");
        EXPECT_EQ(stat(p, "POLISH"), "None");
        // Export stays hidden because every take added here is unpolished, hence the message.
        EXPECT_FALSE(p.parts().exportButton->isVisible()) << "no take has a polish";
        // Clicking the disabled picker changes nothing.
        pick(p, TranscriptMode::diff);
        EXPECT_EQ(p.model().mode(), TranscriptMode::original);
    }
    // An empty, unstyled, skipped take: the crumb drops the style part, and the status appears
    // once, not twice.
    auto nothing = add("", "");
    nothing->setStyleID(std::nullopt);
    nothing->setPolishSkipped(true);
    context().save();
    SessionPane& empty = show(nothing);
    // The empty text shows a placeholder, while WORDS still reads 0.
    EXPECT_EQ(empty.parts().text->text(), "Nothing was transcribed.");
    EXPECT_EQ(stat(empty, "WORDS"), "0");
    EXPECT_EQ(crumb(empty), "5 MAR 2025 · 14:07 · 1:15 · VERBATIM") << "said once";
}

TEST_F(SessionPaneTest, CopyPutsTheShownTextOnTheClipboard)
{
    auto take = add("um the raw words", "The polished words.");
    SessionPane& p = show(take);
    struct Case {
        TranscriptMode mode;
        bool shortcut;
        const char* copied;
    };
    // The diff mode copies the polished words, not its mixed display; the original mode copies the
    // raw words.
    for (const Case& c : std::vector<Case>{{TranscriptMode::polished, false, "The polished words."},
                                           {TranscriptMode::diff, false, "The polished words."},
                                           {TranscriptMode::diff, true, "The polished words."},
                                           {TranscriptMode::original, false, "um the raw words"},
                                           {TranscriptMode::original, true, "um the raw words"}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << (c.shortcut ? " Ctrl+C" : " button"));
        pick(p, c.mode);
        // The clipboard is seeded and the claims cleared so each case sees only the writes its own
        // copy makes.
        pasteboard.setText("before");
        pasteboard.claims.clear();
        // Created before the copy so it records the announcement the copy makes.
        AccessibleEventLog log;
        if (c.shortcut) {
            // The list has the focus: the shortcut belongs to the pane while it shows.
            screen->rows()->setFocus();
            QTest::keyClick(screen->rows(), Qt::Key_C, Qt::ControlModifier);
        } else {
            click(p.parts().copy);
        }
        settle();
        EXPECT_EQ(clipboard(), c.copied);
        // One claim, no clear before it: a clipboard manager never finds the clipboard empty to refill.
        EXPECT_EQ(pasteboard.claims, std::vector<std::optional<std::string>>{c.copied});
        // Nothing on screen changes: a screen reader hears that it was done.
        EXPECT_EQ(log.announced(), QStringList{"Copied"});
    }
}

TEST_F(SessionPaneTest, CopyOfNothingKeepsTheClipboard)
{
    struct Case {
        const char* raw;
        bool enabled;
        const char* clipboard;
    };
    // An empty raw text without a polish disables Copy, and both the button and Ctrl+C leave
    // "before" on the clipboard with no announcement; raw words alone are copied as they are.
    for (const Case& c : std::vector<Case>{{"", false, "before"}, {"raw words", true, "raw words"}}) {
        SCOPED_TRACE(c.raw);
        SessionPane& p = show(add(c.raw, ""));
        EXPECT_EQ(p.parts().copy->isEnabled(), c.enabled);
        for (bool shortcut : {false, true}) {
            // Reseeded before each way of copying, so the second way is not judged by the first
            // one's write.
            pasteboard.setText("before");
            AccessibleEventLog log;
            if (shortcut) {
                screen->rows()->setFocus();
                QTest::keyClick(screen->rows(), Qt::Key_C, Qt::ControlModifier);
            } else {
                click(p.parts().copy);
            }
            settle();
            EXPECT_EQ(clipboard(), c.clipboard) << (shortcut ? "Ctrl+C" : "button");
            EXPECT_EQ(log.announced(), c.enabled ? QStringList{"Copied"} : QStringList{})
                << (shortcut ? "Ctrl+C" : "button");
        }
    }
}

TEST_F(SessionPaneTest, NotesAndLabels)
{
    struct NoteCase {
        std::optional<std::string> reason;
        std::optional<std::string> detail;
        std::string note;
    };
    // The note for a fall-back whose reason is unknown, such as "vocabOverlap" or "Nonsense", or
    // not stored at all.
    const std::string unverified = "Showing your corrected transcript — the polished version couldn't be verified.";
    for (const NoteCase& c : std::vector<NoteCase>{
             {"cancelled", std::nullopt, "Polishing cancelled — showing your corrected transcript."},
             {"cancelled", "A stored detail.", "A stored detail."},
             {"truncated", std::nullopt, "Polishing took too long — showing your corrected transcript."},
             {"timedOut", std::nullopt, "Polishing took too long — showing your corrected transcript."},
             {"overflow", std::nullopt, "Too long to polish — showing your corrected transcript instead."},
             {"answeredInstead", std::nullopt,
              "The model answered your words instead of cleaning them — showing your corrected transcript."},
             {"engineUnavailable", std::nullopt,
              "The polish engine couldn't run — showing your corrected transcript."},
             {"vocabOverlap", std::nullopt, unverified},
             {"Nonsense", std::nullopt, unverified},
             {std::nullopt, std::nullopt, unverified}}) {
        SCOPED_TRACE(c.reason.value_or("none"));
        // A take kept out of the store: fallbackNote is a static call that reads only the take, so
        // nothing needs saving.
        DictationSession take(platform::Uuid::random(), kMarch5, 1, std::nullopt, "raw", "raw", "raw", "", std::nullopt,
                              "en", {}, false);
        // With the fall-back flag set, a stored detail replaces the reason's note, and "truncated"
        // and "timedOut" share one.
        take.setPolishDidFallBack(true);
        take.setPolishFallbackReason(c.reason);
        take.setPolishFallbackDetail(c.detail);
        EXPECT_EQ(SessionPaneModel::fallbackNote(take), c.note);
    }

    // "apple-speech" has a fixed name, an empty id shows a dash, a manifest id gets "Model ", and
    // any other id is shown as it is.
    const std::vector<std::pair<std::string, std::string>> models{
        {"apple-speech", "Apple Speech"}, {"", "—"}, {"parakeet-v3", "Model parakeet-v3"}, {"unknown-7", "unknown-7"}};
    for (const auto& [id, label] : models)
        EXPECT_EQ(SessionPaneModel::transcriptionModelLabel(id, registry), label) << id;
    // No polish model reads "None"; the rest follow the transcription labels' rules.
    const std::vector<std::pair<std::optional<std::string>, std::string>> polishers{
        {std::nullopt, "None"},
        {"apple-foundation-model", "Apple Intelligence"},
        {"qwen.gguf", "Model qwen.gguf"},
        {"gone.gguf", "gone.gguf"}};
    for (const auto& [id, label] : polishers)
        EXPECT_EQ(SessionPaneModel::polishModelLabel(id, registry), label) << id.value_or("none");

    // On screen: the note under the text, the box's dash for an empty raw transcript.
    auto take = add("", "Polished from nothing.");
    // A fall-back outcome with the cancelled reason makes the pane show the cancelled note and
    // mark the take RAW.
    take->recordPolish(PolishOutcome::fellBack("A corrected transcript.", R::cancelled), "qwen.gguf", Style::magic());
    context().save();
    SessionPane& p = show(take);
    ASSERT_TRUE(shows(p.parts().note));
    EXPECT_EQ(p.parts().note->text(), "Polishing cancelled — showing your corrected transcript.");
    EXPECT_TRUE(crumb(p).endsWith("RAW"));
    // An empty raw transcript shows a dash in the as-spoken box rather than an empty box.
    EXPECT_EQ(p.parts().asSpoken->body()->text(), "—");
    shot(screen.get(), "fallback-note");
}

TEST_F(SessionPaneTest, MarkupShowsLiterally)
{
    // Markup in either text is shown as the characters typed, so the plain text keeps the tags and
    // the entity unexpanded.
    SessionPane& p = show(add("<img src=x>", "<b>bold</b> &amp;"));
    EXPECT_EQ(p.parts().text->toPlainText(), "<b>bold</b> &amp;");
    EXPECT_EQ(p.parts().asSpoken->body()->toPlainText(), "<img src=x>");
    pick(p, TranscriptMode::original);
    EXPECT_EQ(p.parts().text->toPlainText(), "<img src=x>");
    pick(p, TranscriptMode::diff);
    // The diff keeps the markup literally too: the raw run, then the polished runs.
    EXPECT_EQ(p.parts().diff->text()->toPlainText(), "<img src=x> <b>bold</b> &amp;");
}

TEST_F(SessionPaneTest, TheDiffIsComputedOncePerPairOfTexts)
{
    // Both texts differ in words and punctuation, so the diff has real work to do and a count to
    // watch.
    auto take = add("one two three", "One, two, four.");
    SessionPane& p = show(take);
    pick(p, TranscriptMode::diff);
    EXPECT_EQ(p.model().diffComputations(), 1);
    // Repaints and renders never recompute the diff; it is tied to the pair of texts, not to
    // drawing.
    for (int i = 0; i < 5; ++i) {
        p.parts().diff->text()->viewport()->repaint();
        p.render();
    }
    // Leaving the diff mode and coming back reuses the stored result.
    pick(p, TranscriptMode::polished);
    pick(p, TranscriptMode::diff);
    EXPECT_EQ(p.model().diffComputations(), 1);
    // A new polished text is a new pair, so the pane's next settle recomputes once and shows
    // "five.".
    take->setPolishedText("One, two, five.");
    settle();
    EXPECT_EQ(p.model().diffComputations(), 2);
    EXPECT_TRUE(p.parts().diff->text()->toPlainText().contains("five."));
}

TEST_F(SessionPaneTest, TheRepolishMenu)
{
    // A custom style in the store is listed after the four built-in ones, with its summary as the
    // tooltip.
    auto custom = std::make_shared<CustomStyle>("mine", "Mine", kMarch5);
    custom->setSummary("Short and plain.");
    custom->setInstructions("Be plain.");
    context().insert(custom);
    context().save();
    auto take = add(takeTranscript, "");
    take->setStyleID(std::string("message"));
    context().save();
    SessionPane& p = show(take);
    QStringList names;
    for (QAction* item : p.parts().repolish->items()->actions())
        names << item->text();
    EXPECT_EQ(names, (QStringList{"Magic", "Message", "Note", "Email", "Mine"}));
    // Only the take's own style has an icon, so Magic and Message must differ in having one.
    EXPECT_FALSE(menuItem(p, "Magic")->icon().isNull() == menuItem(p, "Message")->icon().isNull());
    EXPECT_FALSE(menuItem(p, "Message")->icon().isNull()) << "the take's Style carries the checkmark";
    EXPECT_EQ(menuItem(p, "Mine")->toolTip(), "Short and plain.");
    // Built-in styles use their intent as the tooltip.
    EXPECT_EQ(menuItem(p, "Message")->toolTip().toStdString(), Style::message().intent);
    EXPECT_TRUE(p.parts().repolish->isEnabled());

    // Disabled: the local provider without a chosen model, an empty transcript, no preferences.
    preferences->setSelectedPolishModelID(std::nullopt);
    context().save();
    settle();
    EXPECT_FALSE(p.parts().repolish->isEnabled());
    preferences->setSelectedPolishModelID(std::string());
    context().save();
    settle();
    EXPECT_TRUE(p.parts().repolish->isEnabled()) << "an empty chosen id still counts as chosen";
    // A take with an empty transcript has nothing to polish, so its button is disabled whatever
    // the preferences.
    EXPECT_FALSE(show(add("", "")).parts().repolish->isEnabled());
    context().remove(preferences);
    context().save();
    settle();
    // Re-selected after the preferences are gone, so the pane reads the store without them.
    SessionPane& none = show(take);
    EXPECT_FALSE(none.parts().repolish->isEnabled());
    // Called past the disabled button, it still starts nothing without preferences.
    none.model().startRepolish(Style::magic());
    EXPECT_FALSE(none.model().viewModel().isPolishing());
}

TEST_F(SessionPaneTest, RepolishStreamsThenShowsTheNewPolish)
{
    // No polish yet, so the pane opens on the original mode, and the test checks it stays there
    // after the re-polish.
    auto take = add(takeTranscript, "");
    SessionPane& p = show(take);
    auto gate = scriptRewrite();
    menuItem(p, "Magic")->trigger();
    settle();
    // While polishing the button reads "Polishing…", is disabled and dimmed, and the streaming
    // text takes the main text's place.
    EXPECT_EQ(p.parts().repolish->text(), "Polishing…");
    EXPECT_FALSE(p.parts().repolish->isEnabled());
    EXPECT_LT(dimmingOf(p.parts().repolish), 1.0);
    ASSERT_TRUE(shows(p.parts().streaming));
    EXPECT_FALSE(shows(p.parts().text));
    // The first reading comes before any token, when the streaming area shows the same placeholder
    // as the button.
    QStringList shown{p.parts().streaming->text()};
    // Both conditions together mean the opening piece has streamed and the rest is held back by
    // the gate.
    ASSERT_TRUE(waitUntil(
        [&] {
            return gate->isWaiting() &&
                p.model().viewModel().polishingTokens().find("We could meet") != std::string::npos;
        },
        "streamed tokens with the engine at the gate"));
    settle();
    shown << p.parts().streaming->text();
    EXPECT_EQ(shown.front(), "Polishing…");
    // The streamed newline shows as a Unicode line separator, so the tokens' line breaks survive
    // in the display.
    EXPECT_TRUE(shown.back().startsWith(QString("<transcript>") + QChar(QChar::LineSeparator) + "We could meet"))
        << "line breaks kept: " << shown.back().toStdString();
    shot(screen.get(), "repolishing");

    // Lets the engine send the rest, ending the polish.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !p.model().viewModel().isPolishing(); }, "the polish to end"));
    settle();
    EXPECT_EQ(take->polishedText(), takeRewrite);
    // No pending changes on the take means the outcome was saved, not just set.
    EXPECT_FALSE(take->hasChanges()) << "the outcome is saved";
    EXPECT_EQ(p.model().mode(), TranscriptMode::original) << "the mode stays where it was";
    EXPECT_EQ(p.parts().text->text(), QString::fromStdString(takeTranscript));
    EXPECT_TRUE(p.parts().picker->isEnabled());
    EXPECT_EQ(p.parts().repolish->text(), "Re-polish");
    EXPECT_TRUE(crumb(p).endsWith("POLISHED"));
    // The list's row title follows the new polish as well as the pane.
    EXPECT_EQ(screen->rows()->source()->row(0).title, QString::fromStdString(takeRewrite));
    pick(p, TranscriptMode::polished);
    EXPECT_EQ(p.parts().text->text(), QString::fromStdString(takeRewrite));
}

TEST_F(SessionPaneTest, ARepolishThatFallsBackKeepsTheEarlierPolishAndSaysWhy)
{
    auto take = add(takeTranscript, takeRewrite);
    SessionPane& p = show(take);
    EXPECT_FALSE(shows(p.parts().note)) << "a polish that stands says nothing";
    ModelScript failed;
    // A script whose engine fails at the start, so the re-polish falls back and the earlier polish
    // stays.
    failed.startFailure = "prompt too long";
    polish.loader.book().add(failed);
    menuItem(p, "Email")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !p.model().viewModel().isPolishing(); }, "the re-polish to end"));
    settle();
    EXPECT_EQ(p.parts().text->text(), QString::fromStdString(takeRewrite)) << "the earlier polish stays";
    EXPECT_TRUE(crumb(p).endsWith("POLISHED"));
    ASSERT_TRUE(shows(p.parts().note));
    // The prefix says the earlier polish stands; the rest is the engine's own explanation.
    EXPECT_EQ(p.parts().note->text(),
              "The last re-polish fell back — showing the earlier polish. The polish engine "
              "stopped before it answered. Check it on the Models screen.");
    shot(screen.get(), "repolish-fell-back");

    // Without a detail, the stored reason says why.
    struct Case {
        const char* reason;
        const char* why;
    };
    for (const Case& c :
         std::vector<Case>{{"answeredInstead", "The model answered your words instead of cleaning them."},
                           {"timedOut", "Polishing took too long."},
                           {"truncated", "Polishing took too long."},
                           {"cancelled", "Polishing was cancelled."},
                           {"overflow", "The transcript was too long to polish."},
                           {"engineUnavailable", "The polish engine couldn't run."},
                           {"vocabOverlap", "The output was about something else."},
                           {"emptyOutput", "The model returned nothing."},
                           {"abandonedInput", "The output wasn't a translation of your words."},
                           {"Nonsense", "Its result couldn't be verified."}}) {
        SCOPED_TRACE(c.reason);
        DictationSession kept(platform::Uuid::random(), kMarch5, 1, std::nullopt, "raw", "Polished.",
                              "Polished.", "", std::nullopt, "en", {}, false);
        // Unlike the notes above, the fall-back flag is off and only a reason is stored: the note
        // names a failed re-polish over a polish that stands.
        kept.setPolishDidFallBack(false);
        kept.setPolishFallbackReason(std::string(c.reason));
        EXPECT_EQ(SessionPaneModel::fallbackNote(kept),
                  std::string("The last re-polish fell back — showing the earlier polish. ") + c.why);
    }

    // A successful re-polish clears it.
    polish.loader.book().add(ModelScript::pieces({"<transcript>" + takeRewrite + "</transcript>"}));
    menuItem(p, "Magic")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !p.model().viewModel().isPolishing(); }, "the re-polish to end"));
    settle();
    EXPECT_EQ(take->polishFallbackReason(), std::nullopt);
    EXPECT_FALSE(shows(p.parts().note));
}

TEST_F(SessionPaneTest, ARepolishWritesOntoItsOwnTakeAfterAnotherIsChosen)
{
    // Counts how often a pane host builds its content, to show a new pane per chosen take.
    PaneBuilds paneBuilds;
    // An hour earlier than the second take, so the two are distinct takes in the list.
    auto first = add(takeTranscript, "", kMarch5 - std::chrono::hours(1));
    auto second = add("another take entirely", "");
    SessionPane& p = show(first);
    auto gate = scriptRewrite();
    menuItem(p, "Magic")->trigger();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    const int builds = paneBuilds.of(screen->paneHost());
    // Becomes null once the first pane is destroyed; the reference p is not used after this.
    QPointer<SessionPane> old(&p);
    show(second);
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), builds + 1) << "a new pane for the other take";
    // Runs the pending deferred deletions now, so the old pane's removal can be checked before the
    // gate opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(old.isNull()) << "the first take's pane is gone";
    gate->open();
    // The held rewrite still lands on the take it began on, not on the take shown now.
    ASSERT_TRUE(waitUntil([&] { return first->polishedText() == takeRewrite; }, "the first take's rewrite"));
    settle();
    EXPECT_FALSE(first->hasChanges()) << "saved";
    EXPECT_EQ(second->polishedText(), "");
    // Read through pane() since the first pane is gone; the second take's words are untouched.
    EXPECT_EQ(pane().parts().text->text(), "another take entirely");

    // The shown take polished elsewhere (the key bind's re-polish): the pane follows.
    second->recordPolish(PolishOutcome::accepted("Another take, entirely."), "qwen.gguf", Style::magic());
    context().save();
    settle();
    EXPECT_EQ(pane().parts().repolish->text(), "Re-polish");
    pick(pane(), TranscriptMode::polished);
    EXPECT_EQ(pane().parts().text->text(), "Another take, entirely.");
}

TEST_F(SessionPaneTest, ATakeDeletedWhileItsRepolishRunsGetsNothing)
{
    auto take = add(takeTranscript, "");
    const platform::Uuid id = take->id();
    SessionPane& p = show(take);
    auto gate = scriptRewrite();
    menuItem(p, "Magic")->trigger();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    // Delete asks first; answerMessageBox presses "Delete" in that prompt.
    click(p.parts().deleteButton);
    settle();
    ASSERT_TRUE(answerMessageBox("Delete"));
    settle();
    EXPECT_TRUE(take->isDeleted());

    gate->open();
    // Waits on the service, not the pane's view model, since the take is deleted.
    ASSERT_TRUE(waitUntil([&] { return !polish.service->isPolishing(); }, "the polish service to go idle"));
    settle();
    // The late outcome writes nothing onto the deleted take, and the context is left with no
    // pending changes.
    EXPECT_EQ(take->polishedText(), "");
    EXPECT_EQ(take->polishModelID(), std::nullopt);
    EXPECT_FALSE(context().hasChanges());
    // What the file holds, read afresh.
    platform::ModelContainer reread(recordSchema(), storeFile());
    for (const auto& stored : reread.mainContext().fetch<DictationSession>())
        EXPECT_NE(stored->id(), id);
}

// A take's facts are text in the accessible tree, and its words are read by keys: Tab reaches them, read-only, named
// by the mode they show; the arrows move the caret with the view, the paging keys page the pane, End takes the view to
// the figures and Home back to the top.
TEST_F(SessionPaneTest, ATakesFactsAreTextAndItsWordsAreReadByKeys)
{
    std::string words;
    // 120 sentences make the pane far taller than its view, needed by the paging checks below.
    for (int i = 1; i <= 120; ++i)
        words += "Sentence " + std::to_string(i) + " of a long take about the plan for the week ahead. ";
    SessionPane& p = show(add("um so the plan is ready", words));
    activate(screen.get());
    const auto& parts = p.parts();
    // Every fact, figure label and value, as well as the words, must be present as text in the
    // accessible tree.
    const QStringList said = accessibleTexts(&p);
    for (const QString& fact : {crumb(p), QString("WORDS"), stat(p, "WORDS"), QString("DURATION"),
                                stat(p, "DURATION"), stat(p, "MODEL"), stat(p, "POLISH"), parts.text->text()})
        EXPECT_TRUE(said.contains(fact)) << fact.toStdString();

    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(parts.text);
    // The accessible name follows the shown mode: "Polished" here, then "Original" and "Diff"
    // below.
    EXPECT_EQ(text->text(QAccessible::Name), "Polished");
    EXPECT_TRUE(text->state().readOnly);
    ASSERT_NE(text->textInterface(), nullptr);
    EXPECT_EQ(text->textInterface()->text(0, 8), "Sentence");

    parts.copy->setFocus(Qt::TabFocusReason);
    // The Tab chain from Copy onward must include the words.
    const auto stops = tabStopsFrom(parts.copy, &p);
    EXPECT_NE(std::find(stops.begin(), stops.end(), parts.text), stops.end()) << "Tab never reaches the words";
    parts.text->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(FocusRing::shown(parts.text));
    QScrollBar* bar = p.scrollArea()->verticalScrollBar();
    // A precondition: without room for more than one page, the paging checks would prove nothing.
    ASSERT_GT(bar->maximum(), bar->pageStep()) << "a pane longer than two views";
    const int top = bar->value();
    QTest::keyClick(parts.text, Qt::Key_PageDown);
    // PageDown in the text scrolls the outer pane by exactly one page step.
    EXPECT_EQ(bar->value(), top + bar->pageStep());
    // End moves the caret to the end and the view to the figures below the text.
    QTest::keyClick(parts.text, Qt::Key_End);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the figures at the end";
    EXPECT_TRUE(parts.text->textCursor().atEnd());
    QTest::keyClick(parts.text, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    // Down the lines, the view following the caret.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(parts.text, Qt::Key_Down);
    settle();
    const QRect caret = parts.text->cursorRect();
    // The caret rectangle is mapped from the text's viewport into the scroll area's viewport,
    // where visibility is judged.
    const QPoint at = parts.text->viewport()->mapTo(p.scrollArea()->viewport(), caret.topLeft());
    EXPECT_TRUE(p.scrollArea()->viewport()->rect().contains(QRect(at, caret.size())))
        << "the caret at " << at.y() << ", the view " << p.scrollArea()->viewport()->height() << " high";
    EXPECT_EQ(QApplication::focusWidget(), parts.text);
    shot(screen.get(), "read-by-keys");

    pick(p, TranscriptMode::original);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(parts.text)->text(QAccessible::Name), "Original");
    pick(p, TranscriptMode::diff);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(parts.diff->text())->text(QAccessible::Name), "Diff");
    // The diff's text is a Tab stop as well.
    EXPECT_TRUE(isTabStop(parts.diff->text()));
}

// The words as spoken under a polished take are read as its words are: a stop of the Tab chain after them,
// read-only, named by their heading, the caret moved by keys; not focusable by a click alone.
TEST_F(SessionPaneTest, TheWordsAsSpokenAreReadByKeysAsTheTakesWordsAre)
{
    SessionPane& p = show(add("um so the plan is ready", "So the plan is ready."));
    activate(screen.get());
    const auto& parts = p.parts();
    ASSERT_TRUE(shows(parts.asSpoken));
    PlainTextArea* spoken = parts.asSpoken->body();
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(spoken);
    EXPECT_EQ(said->text(QAccessible::Name), "As spoken");
    EXPECT_TRUE(said->state().readOnly);

    parts.copy->setFocus(Qt::TabFocusReason);
    const auto stops = tabStopsFrom(parts.copy, &p);
    const auto words = std::find(stops.begin(), stops.end(), parts.text);
    const auto asSpoken = std::find(stops.begin(), stops.end(), spoken);
    ASSERT_NE(asSpoken, stops.end()) << "Tab never reaches the words as spoken";
    // The as-spoken body comes after the words in the Tab order.
    EXPECT_LT(words, asSpoken);
    spoken->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(FocusRing::shown(spoken));
    // End and Home move the caret to the ends of the as-spoken words.
    QTest::keyClick(spoken, Qt::Key_End);
    EXPECT_TRUE(spoken->textCursor().atEnd());
    QTest::keyClick(spoken, Qt::Key_Home);
    EXPECT_TRUE(spoken->textCursor().atStart());
    shot(screen.get(), "as-spoken-focused");
}

} // namespace
} // namespace parlane
