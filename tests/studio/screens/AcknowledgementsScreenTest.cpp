/*
 * Tests for the acknowledgements screen. Each test first writes library and model manifests and
 * licence text files into the fixture's resources folder, then calls show(), which builds the
 * screen with a loader that counts its calls, a recording browser and a shared licence-text cache.
 * Tests drive the screen by clicking rows and buttons. They then read the pane's widgets, the row
 * data and the screen model's selection, and check how often the cache read or searched for files.
 * Resources must be written before show(), because the loader reads them when the screen is built.
 */
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/SectionLabel.h"
#include "kit/StudioButton.h"
#include "kit/StudioNote.h"
#include "kit/StudioStat.h"
#include "kit/TabOrder.h"
#include "studio/screens/AcknowledgementsScreen.h"
#include "studio/screens/CreditsFixture.h"
#include "studio/screens/NoticeBlock.h"
#include "support/platform/RecordingWebAddressOpener.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/kit/RowTitles.h"
#include "support/kit/PaneBuilds.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;
using Kind = Acknowledgement::Kind;
using nlohmann::json;

// Ends with a newline so that the tests can check that the shown licence text is the trimmed file
// content.
const char* const kMitText = "MIT License\n\nPermission is hereby granted, free of charge, to any person obtaining a "
                             "copy\nof this software.\n";

class AcknowledgementsScreenTest : public WidgetTest {
protected:
    // Members are destroyed in reverse order, so browser and loads would go before screen;
    // resetting screen here first ends it while the browser and cache it was given still exist.
    ~AcknowledgementsScreenTest() override { screen.reset(); }

    // Starts from the fixture's default library record for the id and lets a test overwrite single
    // fields, such as the summary or the licence, before it is written.
    json library(const std::string& id, const std::function<void(json&)>& change = {})
    {
        json record = manifestLibrary(id);
        if (change)
            change(record);
        return record;
    }

    // Gives every model a CC-BY-4.0 licence whose textFile is looked up as CC-BY-4.0.txt, as the
    // tests write it, and marks it modified, which the crumb shows as MODIFIED.
    json model(const std::string& id)
    {
        json record = manifestModel(id);
        record["license"] = {{"spdxID", "CC-BY-4.0"},
                             {"name", "Creative Commons Attribution 4.0 International"},
                             {"url", "https://creativecommons.org/licenses/by/4.0/legalcode"},
                             {"textFile", "CC-BY-4.0"}};
        record["attribution"]["modified"] = true;
        return record;
    }

    // The loader lambda counts each load, so a test can check that showing the screen again loads
    // nothing; the screen is replaced on each call.
    AcknowledgementsScreen& show()
    {
        screen = std::make_unique<AcknowledgementsScreen>(
            browser,
            [this] {
                ++loads;
                return Acknowledgement::loadAll(resources());
            },
            cache);
        showAt(screen.get(), {1100, 760});
        settle();
        return *screen;
    }

    ListRows* rows(Kind kind) const { return screen->rows(kind); }

    QStringList titles(Kind kind) const { return rowTitles(*rows(kind)); }

    // Reads the highlight flag of each row from the row source in list order, one flag per row, so
    // duplicate highlights show up as more than one true.
    QList<bool> selection(Kind kind) const
    {
        QList<bool> out;
        for (int i = 0; i < rows(kind)->rowCount(); ++i)
            out << rows(kind)->source()->row(i).isSelected;
        return out;
    }

    // The row is first scrolled into view, so the centre of its rect is on screen when the click
    // lands.
    void clickRow(Kind kind, int index)
    {
        screen->listColumn()->scrollToRow(rows(kind), index);
        settle();
        click(rows(kind), rows(kind)->rowRect(index).center());
        settle();
    }

    const AcknowledgementsScreen::Pane& pane() const { return screen->pane(); }
    QString crumb() const { return pane().crumb->line()->text(); }

    // Its reads() and searches() counters let a test see which licence files were read from disk
    // and which came from the cache.
    LicenseText::Cache cache{resources()};
    std::unique_ptr<AcknowledgementsScreen> screen;
    // The stand-in for the desktop's browser.
    RecordingWebAddressOpener browser;
    int loads = 0;
};

// No manifest is written, so the loader finds nothing: the count reads 0 TOTAL, both section
// labels are hidden and the pane has no buttons.
TEST_F(AcknowledgementsScreenTest, WithoutResourcesTheListIsEmptyAndThePaneSaysSo)
{
    show();
    EXPECT_EQ(screen->listColumn()->countText()->text(), "0 TOTAL");
    EXPECT_FALSE(screen->sectionLabel(Kind::model)->isVisible());
    EXPECT_FALSE(screen->sectionLabel(Kind::library)->isVisible());
    EXPECT_EQ(rows(Kind::model)->rowCount() + rows(Kind::library)->rowCount(), 0);
    EXPECT_EQ(pane().title->text(), "Acknowledgements");
    EXPECT_TRUE(screen->paneHost()->content()->findChildren<StudioButton*>().isEmpty());
    const QStringList texts = visibleTexts(screen->paneHost());
    EXPECT_TRUE(texts.contains("Nothing to credit"));
    EXPECT_TRUE(texts.contains("The bundled manifests didn't load, so there is nothing to show. Reinstalling the app "
                               "should restore them."));
    EXPECT_FALSE(screen->model().selectedID());
    shot(screen.get(), "empty");
}

// Rows keep manifest order, zeta before alpha, with no sorting; with no models the first library
// is chosen and highlighted.
TEST_F(AcknowledgementsScreenTest, OnlyLibrariesShowNoModelsSectionAndChooseTheFirstLibrary)
{
    writeLibraries(resources(), {library("zeta"), library("alpha")});
    show();
    EXPECT_EQ(screen->listColumn()->countText()->text(), "2 TOTAL");
    EXPECT_FALSE(screen->sectionLabel(Kind::model)->isVisible());
    EXPECT_TRUE(screen->sectionLabel(Kind::library)->isVisible());
    EXPECT_EQ(screen->sectionLabel(Kind::library)->label()->text(), "LIBRARIES");
    EXPECT_EQ(titles(Kind::library), (QStringList{"Library zeta", "Library alpha"}));
    EXPECT_EQ(selection(Kind::library), (QList<bool>{true, false}));
    EXPECT_EQ(screen->model().selectedID(), std::optional<std::string>("zeta"));
    EXPECT_EQ(pane().title->text(), "Library zeta");
}

// With one model and one library, the Models section lies above Libraries and the model is chosen
// first.
TEST_F(AcknowledgementsScreenTest, ModelsComeFirstAndEachPaneShowsItsCreditsInOrder)
{
    writeLibraries(resources(), {library("kit")});
    writeManifest(resources(), {model("parakeet")});
    writeFile(resources() / "MIT.txt", kMitText);
    writeFile(resources() / "CC-BY-4.0.txt", "Attribution 4.0 International\n\nSection 5 – Disclaimer.\n");
    show();

    EXPECT_EQ(screen->listColumn()->countText()->text(), "2 TOTAL");
    EXPECT_EQ(screen->sectionLabel(Kind::model)->label()->text(), "MODELS");
    EXPECT_LT(screen->sectionLabel(Kind::model)->y(), screen->sectionLabel(Kind::library)->y());
    const ListRowData modelRow = rows(Kind::model)->source()->row(0);
    // Row meta is the licence id and the creator joined by a middle dot; a model row also shows a
    // dot and allows two title lines.
    EXPECT_EQ(modelRow.meta, "CC-BY-4.0 · C");
    EXPECT_TRUE(modelRow.showsDot);
    EXPECT_EQ(modelRow.titleLineLimit, 2);
    EXPECT_TRUE(modelRow.badges.isEmpty());
    EXPECT_EQ(rows(Kind::library)->source()->row(0).meta, "MIT · Maker of kit");
    // Each list's accessible names begin with its section heading, followed by one name per row
    // made from the title, licence and creator.
    EXPECT_EQ(accessibleNames(*rows(Kind::model)), (QStringList{"Models", "Model parakeet, CC-BY-4.0, C"}));
    EXPECT_EQ(accessibleNames(*rows(Kind::library)), (QStringList{"Libraries", "Library kit, MIT, Maker of kit"}));

    // The first model is chosen: no summary note.
    EXPECT_EQ(pane().title->text(), "Model parakeet");
    // Crumb is section, upper-cased licence id and MODIFIED or UNMODIFIED, taken from the
    // attribution's modified flag.
    EXPECT_EQ(crumb(), "MODELS · CC-BY-4.0 · MODIFIED");
    // A model pane has no summary note; only library panes get one.
    EXPECT_EQ(pane().summary, nullptr);
    EXPECT_EQ(pane().notice->text().toStdString(), screen->model().selectedEntry()->requiredNotice());
    ASSERT_NE(pane().licenseText, nullptr);
    // The block leaves out the file's blank last line.
    EXPECT_EQ(pane().licenseText->text(), "Attribution 4.0 International\n\nSection 5 – Disclaimer.");
    shot(screen.get(), "model");

    clickRow(Kind::library, 0);
    EXPECT_EQ(selection(Kind::model), QList<bool>{false});
    EXPECT_EQ(selection(Kind::library), QList<bool>{true});
    EXPECT_EQ(pane().title->text(), "Library kit");
    EXPECT_EQ(crumb(), "LIBRARIES · MIT · UNMODIFIED");
    ASSERT_NE(pane().summary, nullptr);
    EXPECT_EQ(pane().summary->text(), "What kit does.");
    EXPECT_EQ(pane().licenseText->text(), QString(kMitText).trimmed());
    EXPECT_EQ(pane().missingText, nullptr);
    QStringList labels;
    for (auto* label : screen->paneHost()->findChildren<SectionLabel*>())
        labels << label->label()->text();
    EXPECT_EQ(labels, (QStringList{"REQUIRED NOTICE", "FULL LICENSE TEXT"}));
    QStringList stats;
    for (StudioStat* stat : pane().stats->figures())
        stats << stat->objectName();
    EXPECT_EQ(stats, (QStringList{"LICENSE", "CREATOR", "SOURCE"}));
    const QStringList texts = visibleTexts(pane().stats);
    EXPECT_TRUE(texts.contains("MIT") && texts.contains("Maker of kit") && texts.contains("kit/kit"))
        << texts.join("|").toStdString();
    // Top to bottom: crumb, note, notice, licence text, figures.
    EXPECT_LT(pane().crumb->y(), pane().summary->y());
    EXPECT_LT(pane().summary->y(), pane().notice->y());
    EXPECT_LT(pane().notice->y(), pane().licenseText->y());
    EXPECT_LT(pane().licenseText->y(), pane().stats->y());
    // The notice can be selected, and stands at most 680 wide.
    EXPECT_TRUE(pane().notice->textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(pane().notice->textView()->isReadOnly());
    // The notice's container is held to at most 680 wide even in a 1100-wide window.
    EXPECT_LE(pane().notice->textView()->parentWidget()->width(), 680);
    // Blocks are as tall as their text: nothing scrolls inside them.
    EXPECT_GE(pane().notice->textView()->height(), int(pane().notice->textView()->document()->size().height()));
    shot(screen.get(), "library");
}

// An empty summary still builds the note widget, with empty text, rather than leaving it out.
TEST_F(AcknowledgementsScreenTest, AnEmptySummaryShowsAnEmptyNote)
{
    writeLibraries(resources(), {library("kit", [](json& r) { r["summary"] = ""; })});
    show();
    ASSERT_NE(pane().summary, nullptr);
    EXPECT_EQ(pane().summary->text(), "");
}

// Four libraries: apache's text file holds bytes that are not UTF-8, kit and kit2 share the MIT
// text, and escape's textFile points one folder up. A file is written there, so its text is shown
// as missing because the path leaves the resources folder, not because the file is absent.
TEST_F(AcknowledgementsScreenTest, AMissingLicenceTextIsNamedInItsPlaceAndLookedForAtEveryPaneBuild)
{
    writeLibraries(resources(),
                   {library("apache",
                            [](json& r) {
                                r["license"] = {{"spdxID", "Apache-2.0"},
                                                {"name", "Apache License 2.0"},
                                                {"url", "https://www.apache.org/licenses/LICENSE-2.0"},
                                                {"textFile", "Apache-2.0"}};
                            }),
                    library("kit"), library("kit2"),
                    library("escape", [](json& r) { r["license"]["textFile"] = "../x"; })});
    writeFile(resources() / "MIT.txt", kMitText);
    writeFile(resources() / "Apache-2.0.txt", "Apache \xFF\xFE License");
    writeFile(resources().parent_path() / "x.txt", "outside the folder");
    show();

    const std::string missing = "The bundled copy of the Apache License 2.0 is missing from this build. Read it at "
                                "https://www.apache.org/licenses/LICENSE-2.0.";
    // A text that cannot be used gives a missing-text block in place of the licence text, naming
    // the licence and its address.
    EXPECT_EQ(pane().licenseText, nullptr);
    ASSERT_NE(pane().missingText, nullptr);
    EXPECT_EQ(pane().missingText->text().toStdString(), missing);
    // A text a click focuses is named by its heading, as the licence text it stands for.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pane().missingText->textView())->text(QAccessible::Name),
              "Full license text");
    // The rest of the pane is as usual.
    EXPECT_EQ(crumb(), "LIBRARIES · APACHE-2.0 · UNMODIFIED");
    EXPECT_NE(pane().notice, nullptr);
    EXPECT_NE(pane().stats, nullptr);
    shot(screen.get(), "missing-text");

    // "License" still opens the licence's address.
    click(pane().license);
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://www.apache.org/licenses/LICENSE-2.0"});

    // Trace from here: kit reads MIT.txt, kit2 reuses the cached text, and apache is read again
    // because no unusable text is cached. That is three reads in all (apache, MIT, apache) and two
    // new searches.
    const int searches = cache.searches();
    clickRow(Kind::library, 1);
    clickRow(Kind::library, 2);
    clickRow(Kind::library, 0);
    // The MIT text was read once for two panes; the Apache file, not UTF-8, was read again at each build.
    EXPECT_EQ(cache.reads(), 3);
    EXPECT_EQ(cache.searches(), searches + 2);
    EXPECT_NE(pane().missingText, nullptr);

    // Escape keeps the default MIT licence, whose textFile was overwritten, so the missing text
    // names the MIT License and its default address.
    clickRow(Kind::library, 3);
    ASSERT_NE(pane().missingText, nullptr);
    EXPECT_EQ(pane().missingText->text(),
              "The bundled copy of the MIT License is missing from this build. Read it at "
              "https://licenses.test/MIT.");
}

// Two entries share the id same; clicking the second highlights both rows, because the selection
// is an id, and the pane shows the first entry with that id.
TEST_F(AcknowledgementsScreenTest, TwoEntriesWithOneIdAreBothHighlightedAndTheFirstIsShown)
{
    writeLibraries(resources(),
                   {library("other"), library("same", [](json& r) { r["name"] = "First"; }),
                    library("same", [](json& r) { r["name"] = "Second"; })});
    show();
    clickRow(Kind::library, 2);
    EXPECT_EQ(selection(Kind::library), (QList<bool>{false, true, true}));
    EXPECT_EQ(pane().title->text(), "First");
}

// Clicking the row already chosen and hiding then showing the screen must emit no changed signal,
// rebuild no pane, keep the same content widget and never run the loader again.
TEST_F(AcknowledgementsScreenTest, TheChosenRowAndAnotherShowingChangeNothing)
{
    PaneBuilds paneBuilds;
    writeLibraries(resources(), {library("a"), library("b")});
    show();
    clickRow(Kind::library, 1);
    const int builds = paneBuilds.of(screen->paneHost());
    QWidget* content = screen->paneHost()->content();
    int changes = 0;
    QObject::connect(&screen->model(), &AcknowledgementsScreenModel::changed, [&] { ++changes; });

    clickRow(Kind::library, 1);
    screen->hide();
    screen->show();
    settle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), builds);
    EXPECT_EQ(screen->paneHost()->content(), content);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(pane().title->text(), "Library b");
}

TEST_F(AcknowledgementsScreenTest, ButtonsOpenOnlyWebAddresses)
{
    struct Case {
        std::string address;
        bool opens;
    };
    // http and https addresses open; an empty string, plain text, a file address and a javascript
    // address are refused.
    const std::vector<Case> cases = {
        {"https://source.test/kit", true}, {"http://example.com/x", true}, {"", false}, {"not a url", false},
        {"file:///etc/passwd", false},     {"javascript:x", false}};
    std::vector<json> records;
    for (std::size_t i = 0; i < cases.size(); ++i)
        records.push_back(library("lib" + std::to_string(i), [&](json& r) {
            r["attribution"]["sourceURL"] = cases[i].address;
            r["license"]["url"] = cases[i].address;
        }));
    writeLibraries(resources(), records);
    show();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].address);
        clickRow(Kind::library, int(i));
        browser.opened.clear();
        // Source button looks the same and stays enabled even for refused addresses: refusal
        // happens only when it is clicked.
        ASSERT_FALSE(pane().source->prominent() || pane().source->destructive() || !pane().source->isEnabled());
        click(pane().source);
        click(pane().license);
        const std::vector<std::string> expected =
            cases[i].opens ? std::vector<std::string>{cases[i].address, cases[i].address} : std::vector<std::string>{};
        EXPECT_EQ(browser.opened, expected);
    }
}

TEST_F(AcknowledgementsScreenTest, ALinkNoProgramCouldOpenIsSaidWithItsAddressToCopy)
{
    writeLibraries(resources(), {library("kit", [](json& r) {
                       r["attribution"]["sourceURL"] = "https://source.test/kit?x=1&y=2";
                       r["license"]["url"] = "not a url";
                   })});
    show();
    // From here the browser reports that nothing opened, and the screen answers with a notice that
    // holds the address.
    browser.opens = false;
    click(pane().source);
    QMessageBox* notice = screen->unopenedNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(messageBoxText(),
              "No web browser to open it\nParlane couldn't start a web browser. The address is:\n\n"
              "https://source.test/kit?x=1&y=2");
    bool selectable = false;
    for (QLabel* label : notice->findChildren<QLabel*>()) {
        // Every label is plain text, so the & in the address is shown as written and is not taken
        // as markup.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        if (label->text().contains("https://source.test/kit"))
            selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    }
    EXPECT_TRUE(selectable) << "the address can be selected and copied";
    shot(notice, "no-browser");
    EXPECT_TRUE(answerMessageBox("OK"));
    // Answering OK clears the model's pending address and drops the notice.
    EXPECT_FALSE(screen->model().unopenedAddress());
    EXPECT_EQ(screen->unopenedNotice(), nullptr);

    // An address that is refused is no failed open: nothing is said.
    click(pane().license);
    EXPECT_EQ(messageBoxText(), "");
    // The failed source open was still recorded, while the refused licence address never reached
    // the browser.
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://source.test/kit?x=1&y=2"})
        << "the refused address reached no program";
}

// Tags and ampersands in the name, creator and summary must be shown as the characters themselves
// in the rows, the title, the note and the notice.
TEST_F(AcknowledgementsScreenTest, MarkupInNamesAndNoticesShowsLiterally)
{
    writeLibraries(resources(), {library("markup", [](json& r) {
                       r["name"] = "<b>Bold</b> & co";
                       r["attribution"]["creator"] = "<i>Maker</i>";
                       r["summary"] = "<a href='x'>link</a>";
                   })});
    show();
    EXPECT_EQ(titles(Kind::library), QStringList{"<b>Bold</b> & co"});
    EXPECT_EQ(pane().title->text(), "<b>Bold</b> & co");
    EXPECT_EQ(pane().summary->text(), "<a href='x'>link</a>");
    EXPECT_TRUE(pane().notice->text().startsWith("<b>Bold</b> & co — created by <i>Maker</i>."));
    // The notice's document holds the characters, not formatting made from them.
    EXPECT_FALSE(pane().notice->textView()->document()->toHtml().contains("<b>Bold"));
}

// Uses the real resources folder of the source tree, so every shipped model and library must have
// a readable licence text.
TEST_F(AcknowledgementsScreenTest, EveryShippedEntryShowsItsLicenceText)
{
    const std::filesystem::path shipped = std::filesystem::path(PARLANE_SOURCE_DIR) / "resources";
    LicenseText::Cache shippedTexts(shipped);
    screen = std::make_unique<AcknowledgementsScreen>(
        browser, [&] { return Acknowledgement::loadAll(shipped); }, shippedTexts);
    showAt(screen.get(), {1100, 760});
    settle();
    shot(screen.get(), "shipped-model");
    for (Kind kind : Acknowledgement::allKinds) {
        // Each kind must have at least one shipped entry, or the loop below would check nothing
        // for it.
        ASSERT_GT(rows(kind)->rowCount(), 0);
        for (int i = 0; i < rows(kind)->rowCount(); ++i) {
            clickRow(kind, i);
            SCOPED_TRACE(pane().title->text().toStdString());
            ASSERT_NE(pane().licenseText, nullptr);
            EXPECT_EQ(pane().missingText, nullptr);
            // The text is read by keys where it stands, named by its heading; the pane's scroll area is no stop.
            QWidget* text = pane().licenseText->textView();
            EXPECT_TRUE(isTabStop(text));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), "Full license text");
            // The notice above it is no Tab stop, but a click focuses it: named by its heading too.
            QWidget* notice = pane().notice->textView();
            EXPECT_FALSE(isTabStop(notice));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name), "Required notice");
            // No scroll area inside the pane may take Tab focus, so Tab moves straight to the
            // licence text.
            for (const QScrollArea* area : screen->paneHost()->findChildren<QScrollArea*>())
                EXPECT_FALSE(isTabStop(area));
            if (pane().title->text() == "Qt 6")
                shot(screen.get(), "shipped-qt");
        }
    }
}

} // namespace
} // namespace parlane
