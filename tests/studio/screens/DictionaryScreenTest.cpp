/*
 * Widget tests for the dictionary screen, plus plain checks of its model's row text and display
 * words. The fixture saves WordReplacement records into the shared context, then builds a fresh
 * screen at a fixed size. Each test drives it with clicks, keys and context menus, calling settle
 * after each step so that changes reach the widgets. The tests then read back the list rows, the
 * editor's fields, the focus, the accessibility events and the stored records. rows() turns every
 * row into one string, so whole lists, their order and the selection can be compared at once.
 * Records may be added before show() or after it; a saved change reaches a screen that is already
 * shown on the next settle.
 */
#include "model/DictionaryReplacer.h"
#include "platform/store/StoreError.h"
#include "kit/AddButton.h"
#include "kit/FocusRing.h"
#include "kit/KitText.h"
#include "kit/ListColumn.h"
#include "kit/ListRow.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneHost.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/StudioButton.h"
#include "kit/StudioPalette.h"
#include "kit/StudioSwitch.h"
#include "kit/Symbols.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/PairTitle.h"
#include "support/FixedDates.h"
#include "support/kit/RowTitles.h"
#include "support/ScopedIcuLocale.h"
#include "support/WindowWaits.h"
#include "support/kit/PaneBuilds.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;
using namespace std::chrono_literals;

// Holds the one screen under test plus helpers shared by every test. Each helper that changes the
// screen settles before returning, so its caller can read the result at once.
class DictionaryScreenTest : public WidgetTest {
protected:
    // Saves the record immediately, so a screen that is already shown picks it up on the next
    // settle. Passing nullopt for caseSensitive gives a record with that setting unset. The
    // creation time orders the list newest first. The shared pointer is returned so a test can
    // change the record later and save again.
    std::shared_ptr<WordReplacement> add(const std::string& hears, const std::string& meant,
                                         std::optional<bool> caseSensitive = false, platform::TimePoint at = kMarch5)
    {
        auto entry = std::make_shared<WordReplacement>(hears, meant, true, false, true);
        entry->setCaseSensitive(caseSensitive);
        entry->setCreatedAt(at);
        context().insert(entry);
        context().save();
        return entry;
    }

    DictionaryScreen& show()
    {
        // Assigning a new screen destroys any earlier one, so a test can rebuild it after changing
        // the store, as the save-focus cases do.
        screen = std::make_unique<DictionaryScreen>(context());
        showAt(screen.get(), {1000, 680});
        settle();
        return *screen;
    }

    // Each row as "hears → meant | meta", with "*" before a selected one and "•" after a row with a dot.
    QStringList rows() const
    {
        QStringList out;
        // A record with no pairTarget prints "?". For example, a selected "holster" record with no
        // hits reads "*holster → roster | never applied".
        for (int i = 0; i < screen->rows()->rowCount(); ++i) {
            const ListRowData row = screen->rows()->source()->row(i);
            out << (row.isSelected ? "*" : "") + row.title + " → " + row.pairTarget.value_or("?") + " | " + row.meta +
                    (row.showsDot ? " •" : "");
        }
        return out;
    }

    void clickRow(int index)
    {
        // The click lands on the centre of the row's rectangle, which requires the row to lie
        // within the visible list.
        click(screen->rows(), screen->rows()->rowRect(index).center());
        settle();
    }

    void deleteFromMenu(int index)
    {
        // The event is built as a mouse-triggered menu at the row's centre, with its global
        // position mapped from the list, the same way a right-click arrives.
        const QPoint at = screen->rows()->rowRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, screen->rows()->mapToGlobal(at));
        QApplication::sendEvent(screen->rows(), &event);
        auto* menu = screen->rows()->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        // The row menu must offer exactly one action, and it must be Delete.
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), "Delete");
        menu->actions().first()->trigger();
        // Triggering the action does not close the menu, so it is closed here before the screen
        // settles.
        menu->close();
        settle();
    }

    // The crumb's visible pieces are joined with no separator; an empty result means the crumb
    // shows nothing.
    QString crumb() const { return visibleTexts(ed().crumb).join(""); }
    // This is an exact match against one visible text, not a substring search.
    bool texts(const QString& text) const { return visibleTexts(screen.get()).contains(text); }
    const DictionaryScreen::Editor& ed() const { return screen->editor(); }
    void press(QLineEdit* field, Qt::Key key)
    {
        QTest::keyClick(field, key);
        settle();
    }

    // The locale is held for the fixture's whole life, so formatted texts such as the crumb's date
    // come out the same on every run.
    ScopedIcuLocale locale{"en_GB"};
    std::unique_ptr<DictionaryScreen> screen;
};

// The editor's issue line and Save's tooltip both read this when either side is empty or only
// blanks.
const char* kEmptySide = "Fill in both sides — a replacement needs a word to hear and a word to put in its place.";

TEST_F(DictionaryScreenTest, AHeadingShortOfRoomElidesItsLongerSideFirst)
{
    struct Case {
        const char* hears;
        const char* meant;
    };
    // Each long side is tried in turn, on the hears side and then on the meant side, in a title
    // 220 wide.
    for (const Case& c : std::vector<Case>{{"kubernetes cluster autoscaler configuration", "K8s"},
                                           {"K8s", "kubernetes cluster autoscaler configuration"}}) {
        SCOPED_TRACE(c.hears);
        PairTitle title(c.hears, c.meant, true, true);
        showAt(&title, {220, 40});
        const auto sides = title.findChildren<KitText*>();
        ASSERT_EQ(sides.size(), 2);
        // The hears side is sides[0], so the short side is sides[0] when hears is "K8s", and
        // sides[1] otherwise.
        KitText* shortSide = QString(c.hears) == "K8s" ? sides[0] : sides[1];
        KitText* longSide = shortSide == sides[0] ? sides[1] : sides[0];
        EXPECT_GE(shortSide->width(), shortSide->sizeHint().width()) << "the short side stays whole";
        EXPECT_LT(longSide->width(), longSide->sizeHint().width());
        // The second side's right edge must stay inside the title, so nothing is drawn past it.
        EXPECT_LE(sides[1]->geometry().right(), title.width());
        shot(&title, QString("pair-") + (shortSide == sides[0] ? "short-first" : "short-last"));
    }
}

TEST_F(DictionaryScreenTest, EmptyStatesWithAndWithoutRecords)
{
    show();
    EXPECT_TRUE(texts("No replacements yet"));
    EXPECT_TRUE(texts("A replacement fixes a word transcription keeps mishearing. Say “roster” and get “holster” every "
                      "time? Add holster → roster once, and every dictation after it says roster."));
    EXPECT_TRUE(texts("Dictionary"));
    auto* addButton = findByName<StudioButton>(screen.get(), "Add replacement");
    ASSERT_NE(addButton, nullptr);
    EXPECT_TRUE(addButton->isVisible());
    EXPECT_EQ(screen->listColumn()->addButton()->toolTip(), "Add replacement");
    // With no records the list shows no count text at all, rather than a zero.
    EXPECT_EQ(screen->listColumn()->countText(), nullptr);
    EXPECT_FALSE(screen->unsavedRow()->isVisible());
    shot(screen.get(), "empty-store");

    // Once there is a record, the pane turns from the first-use text to "Nothing selected".
    add("holster", "roster");
    settle();
    EXPECT_TRUE(texts("Nothing selected"));
    EXPECT_TRUE(texts("Pick a replacement from the list to edit it."));
    shot(screen.get(), "nothing-selected");

    // A search that finds nothing says so, quoting it as typed, and follows it.
    type(screen->searchField()->field(), " zz");
    settle();
    EXPECT_EQ(screen->rows()->rowCount(), 0);
    EXPECT_TRUE(texts("Nothing matches"));
    // Matching ignores the surrounding spaces, yet the message quotes the query with its leading
    // space.
    EXPECT_TRUE(texts("No replacement contains “ zz”."));
    shot(screen.get(), "nothing-matches");
    type(screen->searchField()->field(), "z");
    settle();
    EXPECT_TRUE(texts("No replacement contains “ zzz”."));
    screen->searchField()->field()->clear();
    settle();
    EXPECT_TRUE(texts("Nothing selected"));
}

// The only record a search found goes, deleted from its pane or from the list: the focus goes to the search field
// that holds the query, ringed, where the next letters refine the search; never to the empty pane's "Add
// replacement", where they would go nowhere.
TEST_F(DictionaryScreenTest, DeletingTheOnlyRecordASearchFoundLeavesTheFocusInTheSearchField)
{
    // The creation times make "kube" the newest row and "holster" the oldest.
    add("holster", "roster", false, kMarch5 - 2h);
    add("repo", "repository", false, kMarch5 - 1h);
    add("kube", "Kubernetes", false, kMarch5);
    show();
    screen->activateWindow();
    ASSERT_TRUE(waitForActive(screen.get()));
    QLineEdit* field = screen->searchField()->field();
    const auto pressDelete = [this] {
        // As the keys reach it.
        ed().remove->setFocus(Qt::TabFocusReason);
        FocusRing::setKeyboardMarks(ed().remove, true);
        QTest::keyClick(ed().remove, Qt::Key_Return);
        settle();
    };
    const auto deleteOnTheList = [this] { deleteFromMenu(0); };
    // The two cases delete one after the other, each from its own search, over the same three
    // records.
    const std::vector<std::pair<QString, std::function<void()>>> cases{{"repo", pressDelete},
                                                                       {"kube", deleteOnTheList}};
    for (const auto& [query, remove] : cases) {
        SCOPED_TRACE(query.toStdString());
        field->setFocus(Qt::OtherFocusReason);
        // Selecting everything first makes the new query replace the last one, so "repos" left
        // over from the first case becomes "kube".
        field->selectAll();
        type(field, query);
        settle();
        // Each query matches exactly one record, so deleting it empties the search result.
        ASSERT_EQ(rows().size(), 1);
        clickRow(0);
        ASSERT_NE(ed().remove, nullptr);
        remove();
        ASSERT_EQ(rows().size(), 0);
        EXPECT_TRUE(texts("Nothing matches"));
        // The window's: the menu may leave it inactive here.
        QWidget* focus = screen->focusWidget();
        EXPECT_EQ(focus, field) << "the focus on " << (focus ? focus->objectName().toStdString() : "nothing");
        if (query == "repo") {
            EXPECT_TRUE(FocusRing::shown(field));
            shot(screen.get(), "focus-after-the-only-match-went");
        }
        // If nothing holds the focus, the key goes to the screen instead, so the failure shows in
        // the text check below rather than as a crash.
        QTest::keyClick(focus ? focus : screen.get(), Qt::Key_S);
        // For example, "repo" becomes "repos": the key reached the search field and refined the
        // query.
        EXPECT_EQ(field->text(), query + "s");
    }
}

TEST_F(DictionaryScreenTest, NewDraftIsTypedAndSavedWithReturn)
{
    // This counts how often the pane is built, so the test can show later that typing does not
    // rebuild it.
    PaneBuilds paneBuilds;
    add("older", "entry");
    show();
    // The search hides the only record, and the next step shows that Add clears it.
    type(screen->searchField()->field(), "zzz");
    settle();
    EXPECT_TRUE(rows().isEmpty());

    click(screen->listColumn()->addButton());
    settle();
    EXPECT_EQ(screen->searchField()->text(), "") << "a new draft clears the search";
    EXPECT_EQ(rows(), QStringList{"older → entry | never applied"});
    ASSERT_NE(ed().title, nullptr);
    EXPECT_EQ(ed().title->text(), "New replacement");
    EXPECT_EQ(ed().remove, nullptr);
    EXPECT_EQ(crumb(), "");
    EXPECT_TRUE(ed().issue->isVisible());
    EXPECT_EQ(ed().issue->text(), kEmptySide);
    EXPECT_EQ(tooltipOf(ed().save), kEmptySide);
    // 0.55 is the greyed-out Save; the enabled Save shows 1.0 further down.
    EXPECT_DOUBLE_EQ(dimmingOf(ed().save), 0.55);
    EXPECT_FALSE(ed().save->isEnabled());
    ASSERT_TRUE(screen->unsavedRow()->isVisible());
    // The empty sides display as "…", which the unsaved row shares with the heading.
    EXPECT_EQ(screen->unsavedRow()->data().title, "…");
    EXPECT_EQ(screen->unsavedRow()->data().pairTarget, "…");
    EXPECT_EQ(screen->unsavedRow()->data().meta, "unsaved");
    EXPECT_LT(screen->unsavedRow()->y(), screen->rows()->y()) << "the unsaved row is on top";
    // The example words are only prompts inside the fields; the accessible check below shows that
    // they are not the fields' names.
    EXPECT_EQ(ed().hears->property("prompt").toString(), "holster");
    EXPECT_EQ(ed().meant->property("prompt").toString(), "roster");
    // A screen reader says each control by its caption or row; an example word is only shown.
    const std::vector<std::tuple<QWidget*, QString, QString>> controls{
        {ed().hears, "What it hears", ""},
        {ed().meant, "What you meant", ""},
        {ed().wholeWordsOnly, "Whole words only", QString::fromUtf8("Don’t rewrite “hippodrome” into “repodrome”")},
        {ed().caseSensitive, "Case sensitive", QString::fromUtf8("Match “Swift” but not “swift”")},
        {ed().applyBeforePolishing, "Apply before polishing", "Fix the word first so the model sees it correctly"},
        {screen->searchField()->field(), "Search replacements", ""},
    };
    for (const auto& [control, name, description] : controls) {
        const AccessibleNode node = accessibleOf(control);
        EXPECT_EQ(node.name, name);
        EXPECT_EQ(node.description, description) << name.toStdString();
    }
    // The switch reports its checked state to assistive technology as well as drawing it.
    EXPECT_EQ(accessibleOf(ed().wholeWordsOnly).iface->state().checked, ed().wholeWordsOnly->isChecked());
    EXPECT_EQ(ed().pair->hearsText(), "…");
    shot(screen.get(), "new-draft");

    const int builds = paneBuilds.of(screen->paneHost());
    QLineEdit* hears = ed().hears;
    click(hears);
    // The leading space is typed, but the heading's hears side below reads "holster": displayed
    // words are trimmed.
    for (const QChar c : QString(" holster")) {
        type(hears, c);
        settle();
        EXPECT_TRUE(hears->hasFocus());
    }
    QLineEdit* meant = ed().meant;
    click(meant);
    QStringList titles;
    // The title follows the meant field key by key and keeps the trailing space, unlike the pair
    // heading, as the list of titles shows.
    for (const QChar c : QString("roster ")) {
        type(meant, c);
        settle();
        EXPECT_TRUE(meant->hasFocus());
        titles << ed().title->text();
    }
    EXPECT_EQ(titles, (QStringList{"r", "ro", "ros", "rost", "roste", "roster", "roster "}));
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), builds) << "typing patches the editor in place";
    EXPECT_EQ(ed().pair->hearsText(), "holster");
    EXPECT_EQ(ed().pair->meantText(), "roster");
    EXPECT_EQ(screen->unsavedRow()->data().title, "holster");
    EXPECT_FALSE(ed().issue->isVisible());
    EXPECT_EQ(tooltipOf(ed().save), "Save this replacement.");
    EXPECT_DOUBLE_EQ(dimmingOf(ed().save), 1.0);

    // The draft starts case-insensitive, so this click makes the saved record case-sensitive.
    click(ed().caseSensitive);
    settle();
    press(meant, Qt::Key_Return);
    // Sorted newest first, so front() is the record just made, and "older" comes second.
    const auto stored = context().fetch<WordReplacement>(
        platform::FetchDescriptor<WordReplacement>().sortBy("createdAt", platform::SortOrder::reverse));
    ASSERT_EQ(stored.size(), 2u);
    const auto& made = *stored.front();
    EXPECT_EQ(made.originalWord(), "holster");
    EXPECT_EQ(made.replacementWord(), "roster");
    EXPECT_EQ(made.hitCount(), 0);
    EXPECT_EQ(made.wholeWordsOnly(), std::optional(true));
    EXPECT_EQ(made.caseSensitive(), std::optional(true));
    EXPECT_EQ(made.applyBeforePolishing(), std::optional(true));
    // After the save, the selection moves from the draft to the stored record's id.
    EXPECT_EQ(screen->model().selection(), DictionarySelection::saved(made.id()));
    ASSERT_NE(ed().remove, nullptr);
    EXPECT_TRUE(ed().remove->isVisible());
    EXPECT_FALSE(screen->unsavedRow()->isVisible());
    // The new record is listed first, as the newest, and is selected; the unsaved row has gone.
    EXPECT_EQ(rows(), (QStringList{"*holster → roster | never applied", "older → entry | never applied"}));
    // The draft keeps the words as typed: the trailing space still differs from what was stored.
    EXPECT_EQ(ed().meant->text(), "roster ");
    EXPECT_TRUE(ed().save->isEnabled());
    shot(screen.get(), "saved-record");
}

// Add, by Return on the list's button or the empty pane's, or after the edit on screen was asked about: the new
// entry's first word has the focus, so what is typed next goes there.
TEST_F(DictionaryScreenTest, AddingPutsTheFocusInTheNewEntrysFirstWord)
{
    show();
    activate(screen.get());
    // Each add button is fetched afresh on every pass, because the pane is rebuilt between passes.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> adds{
        {"empty pane", [this] { return screen->paneHost()->content()->findChild<StudioButton*>("Add replacement"); }},
        {"list", [this] { return screen->listColumn()->addButton(); }},
    };
    for (const auto& [where, button] : adds) {
        SCOPED_TRACE(where);
        QWidget* add = button();
        ASSERT_NE(add, nullptr);
        add->setFocus(Qt::TabFocusReason);
        FocusRing::setKeyboardMarks(add, true);
        QTest::keyClick(add, Qt::Key_Return);
        settle();
        // Return on either button opens a new draft with the hears field focused, so keys go
        // straight into it.
        ASSERT_EQ(screen->model().selection(), DictionarySelection::draft());
        ASSERT_EQ(QApplication::focusWidget(), ed().hears);
        QTest::keyClicks(QApplication::focusWidget(), "teh");
        settle();
        EXPECT_EQ(ed().hears->text(), "teh");
        EXPECT_EQ(screen->model().draft().hears, "teh");
        shot(screen.get(), QString("added-from-") + where);
        // Over the edit just typed, the add is asked about first.
        screen->listColumn()->addButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(screen->listColumn()->addButton(), Qt::Key_Return);
        settle();
        // Discard drops the typed "teh" and opens another empty draft, again with its first word
        // focused.
        ASSERT_TRUE(answerMessageBox("Discard"));
        settle();
        EXPECT_EQ(ed().hears->text(), "");
        // The window's focus: the question's closing may leave no window active offscreen.
        EXPECT_EQ(screen->focusWidget(), ed().hears) << "after the question about the edit";
        // The window is reactivated for the next pass, since the question may have left it
        // inactive.
        activate(screen.get());
    }
}

// A save from the pane says what was saved: the saved entry's row in the list takes the focus when the new entry's
// pane is built afresh or Save greys under the focus; a word field saving a stored entry with Return keeps it.
TEST_F(DictionaryScreenTest, ASaveFromThePaneGivesTheFocusToTheSavedRow)
{
    // Each case rebuilds the store and the screen, then saves by Return, either on Save or in the
    // meant field.
    struct Case {
        const char* name;
        bool stored;
        bool fromSave; // else Return in "What you meant"
        bool toRow;
        // Where the focus stays in the word field, nothing else says the entry was saved.
        const char* announced;
    };
    // Only a stored record saved by Return in a word field keeps the focus there, and only that
    // case announces the save, because no row focus says it.
    for (const Case& c : {Case{"new, Save", false, true, true, ""}, Case{"new, Return in a word", false, false, true, ""},
                          Case{"stored, Save", true, true, true, ""},
                          Case{"stored, Return in a word", true, false, false, "Saved kuber netes"}}) {
        SCOPED_TRACE(c.name);
        // The context outlives each pass, so every record is removed first, leaving only this
        // case's records.
        for (const auto& entry : context().fetch<WordReplacement>())
            context().remove(entry);
        context().save();
        add("older", "entry", false, kMarch5 - 1h);
        // This record takes the default time, which is newer than "older", so it is row 0.
        if (c.stored)
            add("kuber netes", "Kubernetes");
        show();
        activate(screen.get());
        if (c.stored) {
            clickRow(0);
            // The "!" goes onto the end of the meant word, so the stored record becomes
            // "Kubernetes!" and Save is enabled.
            type(ed().meant, "!");
        } else {
            click(screen->listColumn()->addButton());
            settle();
            type(ed().hears, "kuber netes");
            type(ed().meant, "Kubernetes");
        }
        settle();
        ASSERT_TRUE(ed().save->isEnabled());
        QWidget* from = c.fromSave ? static_cast<QWidget*>(ed().save) : ed().meant;
        // As Tab reaches it.
        from->setFocus(Qt::TabFocusReason);
        FocusRing::setKeyboardMarks(from, true);
        // The log starts here, so it holds only the events of this Return and the settle after it.
        AccessibleEventLog events;
        QTest::keyClick(from, Qt::Key_Return);
        settle();
        // For example, a stored case expects "*kuber netes → Kubernetes! | never applied", and a
        // new case expects "*kuber netes → Kubernetes | never applied".
        EXPECT_EQ(rows().front(), "*kuber netes → Kubernetes" + QString(c.stored ? "! " : " ") + "| never applied");
        EXPECT_EQ(events.announced().join(u'\n'), c.announced);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (!c.toRow) {
            EXPECT_EQ(focus, ed().meant);
            continue;
        }
        EXPECT_EQ(focus, screen->rows()) << "the focus on " << focus->objectName().toStdString();
        EXPECT_EQ(screen->rows()->selectedRow(), 0);
        EXPECT_TRUE(FocusRing::shown(screen->rows()));
        // A screen reader hears the row.
        bool said = false;
        // A Focus event on the list must appear among the logged events for a screen reader to
        // speak the saved row.
        for (const AccessibleEventLog::Entry& entry : events.entries())
            said = said || (entry.type == QAccessible::Focus && entry.object == screen->rows());
        EXPECT_TRUE(said);
        shot(screen.get(), QString("focus-after-save-") + (c.stored ? "stored" : "new"));
    }
}

// "Delete" deletes the record at once: Tab from the list reaches first what one comes for, the record's first field
// or, with an edit to save, Save; "Delete" is the pane's last stop, and Return there still deletes at once.
TEST_F(DictionaryScreenTest, TabFromTheListReachesTheRecordBeforeItsDelete)
{
    // "repo" is newer, so row 0 is "repo", and clickRow(0) opens it.
    add("holster", "roster", false, kMarch5 - 1h);
    add("repo", "repository", false, kMarch5);
    show();
    activate(screen.get());
    clickRow(0);
    ASSERT_NE(ed().remove, nullptr);
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "as stored");
        if (edited) {
            type(ed().meant, "!");
            settle();
            ASSERT_TRUE(ed().save->isEnabled());
        }
        // Collects the focus stops met by tabbing from the list through the pane. The first and
        // last stops are what count here.
        const std::vector<QWidget*> stops = tabStopsFrom(screen->rows(), screen->paneHost());
        ASSERT_GE(stops.size(), 2u);
        EXPECT_EQ(stops.front(), edited ? static_cast<QWidget*>(ed().save) : ed().hears)
            << "Tab from the list lands on " << stops.front()->objectName().toStdString();
        EXPECT_EQ(stops.back(), ed().remove) << "reached, last";
        // Delete is a single stop, reached once, at the end.
        EXPECT_EQ(std::count(stops.begin(), stops.end(), ed().remove), 1);
    }
    // As Tab reaches it.
    ed().remove->setFocus(Qt::TabFocusReason);
    FocusRing::setKeyboardMarks(ed().remove, true);
    settle();
    shot(screen.get(), "delete-last-stop");
    AccessibleEventLog log;
    QTest::keyClick(ed().remove, Qt::Key_Return);
    settle();
    // The deleted row was the selected one, so the row left has no star.
    EXPECT_EQ(rows(), QStringList{"holster → roster | never applied"}) << "deleted at once";
    EXPECT_EQ(log.announced(), QStringList{"Deleted repo"}) << "nothing asks first: what went is said";
}

TEST_F(DictionaryScreenTest, DuplicatesAreRefused)
{
    // The stored word is capitalised and case-insensitive, so the draft's "repo" collides with it.
    add("Repo", "repository");
    show();
    click(screen->listColumn()->addButton());
    settle();
    type(ed().hears, "repo");
    type(ed().meant, "report");
    settle();
    const std::string duplicate = "“repo” is already in the dictionary. Edit that replacement instead — two rules "
                                  "listening for the same word would leave one of them dead.";
    EXPECT_EQ(ed().issue->text().toStdString(), duplicate);
    EXPECT_EQ(tooltipOf(ed().save).toStdString(), duplicate);
    // Return is refused while the duplicate issue stands, so the store still holds one record.
    press(ed().meant, Qt::Key_Return);
    EXPECT_EQ(context().fetch<WordReplacement>().size(), 1u);
    shot(screen.get(), "duplicate");

    // Both case-sensitive: "repo" and "Repo" are different words.
    const auto stored = context().fetch<WordReplacement>().front();
    stored->setCaseSensitive(true);
    context().save();
    settle();
    // The draft's case switch goes from off to on, so both records now match case and no longer
    // collide.
    click(ed().caseSensitive);
    settle();
    EXPECT_FALSE(ed().issue->isVisible());
    press(ed().meant, Qt::Key_Return);
    EXPECT_EQ(context().fetch<WordReplacement>().size(), 2u);

    // A record keeping its own heard word is no conflict; blank words are the other issue.
    EXPECT_EQ(ed().title->text(), "report");
    EXPECT_FALSE(ed().issue->isVisible());
    EXPECT_EQ(tooltipOf(ed().save), "No changes to save.");
    ed().hears->selectAll();
    // A hears word of only spaces counts as empty, so the empty-side issue replaces the duplicate
    // one.
    type(ed().hears, "   ");
    settle();
    EXPECT_EQ(ed().issue->text(), kEmptySide);
}

TEST_F(DictionaryScreenTest, ChangesAreMeasuredAgainstTheStoredRecord)
{
    // All three settings are left unset, the way a record made before those settings existed would
    // be stored.
    const auto legacy = add("teh", "the", std::nullopt);
    legacy->setWholeWordsOnly(std::nullopt);
    legacy->setApplyBeforePolishing(std::nullopt);
    context().save();
    show();
    clickRow(0);
    EXPECT_EQ(tooltipOf(ed().save), "No changes to save.");
    EXPECT_DOUBLE_EQ(dimmingOf(ed().save), 0.55);
    // Unset settings show as their defaults: whole words on, case sensitivity off, apply before
    // polishing on.
    EXPECT_TRUE(ed().wholeWordsOnly->isChecked());
    EXPECT_FALSE(ed().caseSensitive->isChecked());
    EXPECT_TRUE(ed().applyBeforePolishing->isChecked());
    // EXPECT_FALSE on an optional checks that it is empty, so only opening the record leaves the
    // stored setting unset.
    EXPECT_FALSE(legacy->wholeWordsOnly()) << "opening changes nothing";

    // Changes are measured against the stored record read with its defaults, so toggling a switch
    // and toggling it back leaves "No changes to save".
    click(ed().applyBeforePolishing);
    settle();
    EXPECT_EQ(tooltipOf(ed().save), "Save this replacement.");
    EXPECT_DOUBLE_EQ(dimmingOf(ed().save), 1.0);
    click(ed().applyBeforePolishing);
    settle();
    EXPECT_EQ(tooltipOf(ed().save), "No changes to save.");

    // After the third toggle the save writes all three settings explicitly: true, false, false.
    click(ed().applyBeforePolishing);
    settle();
    click(ed().save);
    settle();
    EXPECT_EQ(legacy->wholeWordsOnly(), std::optional(true));
    EXPECT_EQ(legacy->caseSensitive(), std::optional(false));
    EXPECT_EQ(legacy->applyBeforePolishing(), std::optional(false));
    EXPECT_EQ(tooltipOf(ed().save), "No changes to save.");

    // A trailing space is stored trimmed, and Save stays enabled for the draft as typed.
    click(ed().hears);
    QTest::keyClick(ed().hears, Qt::Key_End);
    type(ed().hears, " ");
    press(ed().hears, Qt::Key_Return);
    // The stored word is trimmed back to "teh", but the field keeps "teh ", which differs from it.
    EXPECT_EQ(legacy->originalWord(), "teh");
    EXPECT_TRUE(ed().save->isEnabled());
    EXPECT_EQ(ed().hears->text(), "teh ");
}

// Only what was typed is asked about: an empty new draft or an unchanged entry gives way without a question, and a
// duplicate that cannot be saved offers no Save.
TEST_F(DictionaryScreenTest, OnlyAnEditIsAskedAboutAndOneThatCannotBeSavedOffersNoSave)
{
    add("repo", "repository");
    // "kube" is newer, so it is row 0 and "repo" is row 1.
    add("kube", "Kubernetes", false, kMarch5 + 1h);
    show();
    click(screen->listColumn()->addButton());
    settle();
    // The empty draft made just above gives way without a question.
    clickRow(0);
    // An empty text means no question box was shown.
    EXPECT_EQ(messageBoxText(), "");
    EXPECT_EQ(ed().title->text(), "Kubernetes");
    clickRow(1);
    EXPECT_EQ(messageBoxText(), "");
    EXPECT_EQ(ed().title->text(), "repository");

    click(screen->listColumn()->addButton());
    settle();
    type(ed().hears, "repo");
    settle();
    click(screen->listColumn()->addButton());
    // Typing only the hears side is enough for the next Add to ask before leaving the draft.
    EXPECT_EQ(messageBoxText(), "Save changes to New replacement?\nYour changes will be lost if you don't save them.");
    const auto buttons = screen->saveQuestion()->buttons();
    const auto save = std::ranges::find_if(buttons, [](auto* b) { return b->text() == "Save"; });
    ASSERT_NE(save, buttons.end());
    EXPECT_FALSE((*save)->isEnabled()) << "a replacement needs both sides";
    ASSERT_TRUE(answerMessageBox("Discard"));
    EXPECT_EQ(ed().hears->text(), "");
    // Discard still carries out the Add, so the selection stays on a draft, now an empty one.
    EXPECT_EQ(screen->model().selection(), DictionarySelection::draft());
}

TEST_F(DictionaryScreenTest, SearchAndDelete)
{
    add("holster", "roster", false, kMarch5 - 3h);
    add("tool", "Holster", false, kMarch5 - 2h);
    add("repo", "repository", false, kMarch5 - 1h);
    add("kube", "Kubernetes", false, kMarch5);
    show();
    // The query is trimmed and compared without case against both sides, so "Holster" in a meant
    // word also matches; the newer match is listed first.
    type(screen->searchField()->field(), " HOL ");
    settle();
    EXPECT_EQ(rows(), (QStringList{"tool → Holster | never applied", "holster → roster | never applied"}));
    screen->searchField()->field()->clear();
    settle();
    EXPECT_EQ(rows().size(), 4);

    // A search that hides the chosen record leaves the editor on it, with no row drawn chosen.
    clickRow(1);
    EXPECT_EQ(ed().title->text(), "repository");
    type(screen->searchField()->field(), "kube");
    settle();
    EXPECT_EQ(rows(), QStringList{"kube → Kubernetes | never applied"});
    EXPECT_EQ(ed().title->text(), "repository");
    screen->searchField()->field()->clear();
    settle();

    // Another row's Delete keeps the choice and the draft.
    type(ed().meant, "!");
    settle();
    // Row 0 is "kube", which is not the chosen record, so the typed "!" survives.
    deleteFromMenu(0);
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(ed().meant->text(), "repository!");
    // The chosen row's Delete empties the pane.
    deleteFromMenu(0);
    EXPECT_TRUE(texts("Nothing selected"));
    EXPECT_EQ(screen->model().selection(), DictionarySelection::nothing());

    // A new draft survives deleting a record.
    click(screen->listColumn()->addButton());
    settle();
    type(ed().hears, "keep me");
    settle();
    // Row 0 is now "tool", and only "holster" remains.
    deleteFromMenu(0);
    EXPECT_EQ(screen->model().selection(), DictionarySelection::draft());
    EXPECT_EQ(ed().hears->text(), "keep me");
    EXPECT_EQ(rows(), QStringList{"holster → roster | never applied"});
}

TEST_F(DictionaryScreenTest, HitsShowLiveAndTheCrumbFollows)
{
    const auto older = add("holster", "roster", false, kMarch5 - 1h);
    const auto newer = add("repo", "repository", false, kMarch5);
    show();
    EXPECT_EQ(rows(), (QStringList{"repo → repository | never applied", "holster → roster | never applied"}));
    // Row 1 is the older "holster", whose crumb is empty while it has no hits.
    clickRow(1);
    EXPECT_EQ(crumb(), "");

    // A take's dictionary pass writes the counts and saves.
    const std::vector<std::shared_ptr<WordReplacement>> entries{older, newer};
    // This sets the hit counts by record id and the last match time to kMarch5.
    DictionaryReplacer::recordHits({{older->id(), 12}, {newer->id(), 1}}, entries, kMarch5);
    context().save();
    settle();
    // Hits show a dot after the meta, and the count uses the singular form for exactly one.
    EXPECT_EQ(rows(), (QStringList{"repo → repository | applied 1 time •", "*holster → roster | applied 12 times •"}));
    EXPECT_EQ(accessibleNames(*screen->rows()),
              (QStringList{"Dictionary", "repo replaced by repository, applied 1 time",
                           "holster replaced by roster, applied 12 times"}));
    // The crumb is in capitals, joining the count and the last match date formatted for the
    // fixture's locale.
    EXPECT_EQ(crumb(), "APPLIED 12 TIMES · LAST MATCHED 5 MAR 2025");
    shot(screen.get(), "applied");

    // No hits with a last match: no crumb.
    older->setHitCount(0);
    context().save();
    settle();
    EXPECT_EQ(crumb(), "");

    // Deleted elsewhere: the empty state, the selection keeps its id.
    context().remove(older);
    context().save();
    settle();
    EXPECT_TRUE(texts("Nothing selected"));
    EXPECT_EQ(screen->model().selection(), DictionarySelection::saved(older->id()));
}

// The heading repeats the words as they are typed; a reader already speaks each key from the field, so a key tells
// no name change. The heading's new names are told once, when the focus leaves the field.
TEST_F(DictionaryScreenTest, TypingInAWordFieldTellsTheHeadingOnlyWhenTheFocusLeaves)
{
    show();
    activate(screen.get());
    // Return on Add opens a draft with the hears field focused, which the assertion below
    // requires.
    screen->listColumn()->addButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(screen->listColumn()->addButton(), Qt::Key_Return);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), ed().hears);
    AccessibleEventLog log;
    const std::pair<QLineEdit*, const char*> fields[] = {{ed().hears, "teh"}, {ed().meant, "the"}};
    for (const auto& [field, word] : fields) {
        SCOPED_TRACE(word);
        field->setFocus(Qt::TabFocusReason);
        settle();
        // The log is cleared after the focus moves, so only the typing is counted.
        log.clear();
        for (const char* key = word; *key; ++key) {
            QTest::keyClick(field, *key);
            settle();
            EXPECT_EQ(log.of(QAccessible::NameChanged).size(), 0u) << "after " << *key;
            // Each key adds one insertion event on the field; for example, after the "e" of "teh"
            // there are two.
            EXPECT_EQ(log.of(QAccessible::TextInserted, field).size(), size_t(key - word + 1));
        }
    }
    EXPECT_EQ(ed().pair->hearsText(), "teh");
    EXPECT_EQ(ed().title->text(), "the");
    log.clear();
    // Moving the focus away is what releases the heading's name changes.
    screen->listColumn()->addButton()->setFocus(Qt::TabFocusReason);
    settle();
    QStringList told;
    for (const AccessibleEventLog::Entry& entry : log.of(QAccessible::NameChanged))
        told << entry.name;
    told.sort();
    EXPECT_EQ(told, QStringList({"the", "the"})) << "the title and the heading's second word, once each";
}

TEST_F(DictionaryScreenTest, TextsAndMarkup)
{
    // The tags are kept as literal text in the list, the heading and the title, and are not read
    // as markup.
    add("<b>x</b>", "<i>y</i>");
    show();
    clickRow(0);
    EXPECT_TRUE(texts("Whole words only"));
    EXPECT_TRUE(texts("Don\u2019t rewrite “hippodrome” into “repodrome”"));
    EXPECT_TRUE(texts("Case sensitive"));
    EXPECT_TRUE(texts("Match “Swift” but not “swift”"));
    EXPECT_TRUE(texts("Apply before polishing"));
    EXPECT_TRUE(texts("Fix the word first so the model sees it correctly"));
    EXPECT_TRUE(texts("Replacements run on the raw transcript, before the polish model sees it — unless you turn that "
                      "off above. Good for names, jargon, and whatever your accent does to “repo”."));
    // The field captions are shown in capitals.
    EXPECT_TRUE(texts("WHAT IT HEARS"));
    EXPECT_TRUE(texts("WHAT YOU MEANT"));
    EXPECT_TRUE(texts("Matching"));
    EXPECT_EQ(ed().pair->hearsText(), "<b>x</b>");
    EXPECT_EQ(ed().title->text(), "<i>y</i>");
    EXPECT_EQ(rows(), QStringList{"*<b>x</b> → <i>y</i> | never applied"});
    EXPECT_EQ(ed().pair->arrow()->name(), "arrow.right");
    shot(screen.get(), "markup");
}

TEST(DictionaryTexts, RowMetaAndDisplayWords)
{
    // Unset, zero and negative counts all read "never applied"; one takes the singular form and
    // twelve the plural.
    const std::pair<std::optional<std::int64_t>, const char*> metas[] = {{std::nullopt, "never applied"},
                                                                         {0, "never applied"},
                                                                         {-3, "never applied"},
                                                                         {1, "applied 1 time"},
                                                                         {12, "applied 12 times"}};
    for (const auto& [hits, text] : metas) {
        WordReplacement entry("a", "b", true, false, true);
        entry.setHitCount(hits);
        EXPECT_EQ(DictionaryScreenModel::rowMeta(entry), text);
    }
    // A word of only blanks displays as "…", and any other word is shown trimmed.
    EXPECT_EQ(DictionaryScreenModel::displayWord(" \n "), "…");
    EXPECT_EQ(DictionaryScreenModel::displayWord("  word\t"), "word");
}

} // namespace
} // namespace parlane
