#include "StudioSceneFixture.h"

#include "catalog/ManifestFixture.h"
#include "catalog/ServedModels.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/WordReplacement.h"
#include "studio/MainView.h"
#include "studio/IconRail.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/KeyBindsScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/PermissionBanner.h"
#include "studio/screens/StylesScreen.h"
#include "kit/BindRow.h"
#include "kit/KitText.h"
#include "kit/ListRows.h"
#include "kit/PaneHost.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/TabOrder.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioSwitch.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "support/WaitUntil.h"
#include "support/catalog/ModelStoreFields.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace parlane {
namespace {

using namespace parlane::testing;

// The studio as a screen reader meets it: on each screen and on the onboarding sheet, every control the keys reach
// says a name a person can act on (never only its placeholder), each list says its rows and follows its selection
// with an event, and each switch is named by its row's title.
class AccessibleScreensTest : public StudioSceneFixture {
protected:
    // What the walk finds wrong on `root`, one node a line.
    static std::string faultsOn(QWidget* root)
    {
        QStringList found;
        for (const AccessibleNode& node : unnamedControls(root))
            found << QStringLiteral("unnamed: ") + node.toString();
        walkAccessible(root, [&found](const AccessibleNode& node) {
            QObject* object = node.iface->object();
            if (auto* list = qobject_cast<ListRows*>(object)) {
                // Rows that may be very many are a table of one column, its rows' count read from the table.
                const QAccessible::Role face = list->manyRows() ? QAccessible::Table : QAccessible::List;
                const QAccessibleTableInterface* table = node.iface->tableInterface();
                if (node.role != face || node.iface->childCount() != list->rowCount() || !table ||
                    table->rowCount() != list->rowCount() || table->columnCount() != 1)
                    found << QStringLiteral("rows not said (%1 of %2): ")
                                 .arg(node.iface->childCount())
                                 .arg(list->rowCount()) +
                                 node.toString();
                for (int i = 0; i < node.iface->childCount(); ++i)
                    if (QAccessibleInterface* row = node.iface->child(i);
                        !row || row->text(QAccessible::Name).trimmed().isEmpty())
                        found << QStringLiteral("row %1 unnamed: ").arg(i) + node.toString();
            }
            if (node.role == QAccessible::ProgressBar) {
                // Its value, or busy where the amount is not known (Qt's busy bar has no range).
                QAccessibleValueInterface* value = node.iface->valueInterface();
                const bool valued = value && value->minimumValue().toDouble() < value->maximumValue().toDouble() &&
                    value->currentValue().toDouble() >= value->minimumValue().toDouble() &&
                    value->currentValue().toDouble() <= value->maximumValue().toDouble();
                if (node.name.trimmed().isEmpty() || !(valued || (value && node.iface->state().busy)))
                    found << QStringLiteral("progress not said: ") + node.toString();
            }
            if (qobject_cast<StudioSwitch*>(object) && node.role == QAccessible::CheckBox) {
                QObject* row = object->parent();
                while (row && !qobject_cast<StudioGroupRow*>(row))
                    row = row->parent();
                if (row && node.name != static_cast<StudioGroupRow*>(row)->titleText()->text())
                    found << QStringLiteral("switch not named by its row: ") + node.toString();
            }
        });
        return found.join(u'\n').toStdString();
    }

    // Each list the keys reach, given the focus, moves its selection on Down (Up at its last row) with an event a
    // screen reader follows: the focus or the selection of a row of it, or of the group beside it it moved into.
    std::string silentListsOn(QWidget* root)
    {
        QStringList found;
        // A move may remake the pane beside a list, and the lists in it.
        for (const QPointer<ListRows> list : root->findChildren<ListRows*>()) {
            if (!list || !list->isVisible() || list->rowCount() == 0 || !(list->focusPolicy() & Qt::TabFocus))
                continue;
            list->setFocus(Qt::TabFocusReason);
            settle();
            // A lone row already chosen has nowhere to go.
            const bool moves = list->rowCount() > 1 || list->selectedRow() != 0;
            events.clear();
            QTest::keyClick(list, list->selectedRow() == list->rowCount() - 1 ? Qt::Key_Up : Qt::Key_Down);
            settle();
            if (!list)
                continue;
            bool told = false;
            for (const AccessibleEventLog::Entry& entry : events.entries())
                if ((entry.type == QAccessible::Focus || entry.type == QAccessible::SelectionAdd) &&
                    qobject_cast<ListRows*>(entry.object.data()) && entry.object->parent() == list->parent())
                    told = true;
            if (!told && moves)
                found << accessibleOf(list).toString();
        }
        return found.join(u'\n').toStdString();
    }

    // Where a button stands before it gives way: its group, its place, what the stops of its group say (a group may
    // make all its controls again).
    struct Place {
        QPointer<QWidget> group;
        QRect rect; // in the window
        QStringList stops;
        std::string what;
        QPointer<PaneHost> pane; // the pane it stands in, if any
    };
    static Place placeOf(QWidget* window, StudioButton* button)
    {
        QWidget* pane = button->parentWidget();
        while (pane && !qobject_cast<PaneHost*>(pane))
            pane = pane->parentWidget();
        Place place{button->parentWidget(), QRect(button->mapTo(window, QPoint()), button->size()), {},
                    button->text().toStdString(), qobject_cast<PaneHost*>(pane)};
        for (QWidget* each : place.group->findChildren<QWidget*>())
            if (isTabStop(each))
                place.stops << accessibleOf(each).name;
        return place;
    }

    // Presses `button` by the keys. Where it gives way (gone or hidden), the focus must come to the control that took
    // its place (focusInPlaceOf). What is wrong, if anything.
    std::string focusAfterPressing(QWidget* window, StudioButton* button)
    {
        const QPointer<StudioButton> pressed = button;
        const Place place = placeOf(window, button);
        button->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(button, Qt::Key_Return);
        settle();
        if (pressed && pressed->isVisible())
            return {};
        return focusInPlaceOf(window, place);
    }

    // Where a control gave way, the focus comes to the one that took its place: a stop new in its group, where one
    // came; else, where the new one cannot take the focus, a stop of its row in the pane that neither destroys at
    // once nor leaves the screen, or the record's row in the list where the row has none; or, the group gone with it,
    // a stop where it stood. A pane moves the focus some turns of the loop after it shows the new control: waits for
    // it.
    static std::string focusInPlaceOf(QWidget* window, const Place& place)
    {
        const auto safe = [](const QWidget* stop) {
            const auto* button = qobject_cast<const StudioButton*>(stop);
            return isTabStop(stop) && !(button && (button->destroys() || button->leavesScreen()));
        };
        const auto fault = [&]() -> std::string {
            QWidget* focus = QApplication::focusWidget();
            const std::string at = focus ? accessibleOf(focus).toString().toStdString() : std::string("none");
            if (!focus || !safe(focus))
                return place.what + ": the focus on no stop that may take it: " + at;
            if (place.group && place.group->isVisible()) {
                std::vector<QWidget*> arrived;
                for (QWidget* each : place.group->findChildren<QWidget*>())
                    if (each->isVisible() && isTabStop(each) && !place.stops.contains(accessibleOf(each).name))
                        arrived.push_back(each);
                if (!arrived.empty() && std::find(arrived.begin(), arrived.end(), focus) == arrived.end())
                    return place.what + ": the focus not on what took its place but on " + at;
                std::vector<QWidget*> row;
                if (place.pane)
                    for (QWidget* each : place.pane->findChildren<QWidget*>()) {
                        const QRect r(each->mapTo(window, QPoint()), each->size());
                        if (each->isVisible() && safe(each) && r.top() <= place.rect.bottom() &&
                            r.bottom() >= place.rect.top())
                            row.push_back(each);
                    }
                const bool inRow = std::find(row.begin(), row.end(), focus) != row.end();
                const bool recordRow = row.empty() && qobject_cast<ListRows*>(focus);
                if (arrived.empty() && place.pane && !inRow && !recordRow)
                    return place.what + ": the focus neither in its row nor on the record's row but on " + at;
            } else if (!QRect(focus->mapTo(window, QPoint()), focus->size()).intersects(place.rect)) {
                return place.what + ": the focus went from its place to " + at;
            }
            return {};
        };
        if (!waitUntil([&] { return fault().empty(); }, "the focus on the control in " + place.what + "'s place"))
            return fault();
        return {};
    }

    static std::vector<AccessibleNode> nodesOf(QWidget* root, QAccessible::Role role)
    {
        std::vector<AccessibleNode> out;
        walkAccessible(root, [&](const AccessibleNode& node) {
            if (node.role == role)
                out.push_back(node);
        });
        return out;
    }

    AccessibleEventLog events;
};

TEST_F(AccessibleScreensTest, EveryScreenAndTheSheetSayTheirControlsListsAndSwitches)
{
    // The shipped credits and catalogue, so that Models and Acknowledgements show their panes (a licence text longer
    // than its view among them) rather than their empty states.
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(PARLANE_SOURCE_DIR) / "resources"))
        if (file.is_regular_file())
            std::filesystem::copy_file(file.path(), resources() / file.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    start();
    platform::ModelContext& context = app->sharedModelContainer().mainContext();
    // A record on each screen that has a pane full of controls for it.
    auto take = std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 12.0,
                                                   std::nullopt, "teh raw words", "The raw words.", "The raw words.",
                                                   "stt", std::nullopt, "en-GB", std::vector<std::string>{}, false);
    context.insert(take);
    auto style = CustomStyle::create("Standup notes");
    context.insert(style);
    auto replacement = std::make_shared<WordReplacement>("holster", "roster", true, false, true);
    context.insert(replacement);
    context.save();
    QMainWindow* window = open();
    // A fresh store raises the onboarding sheet first.
    ASSERT_TRUE(sheetUp());
    EXPECT_EQ(faultsOn(scene->sheet()), "") << accessibleTreeText(scene->sheet()).toStdString();
    EXPECT_EQ(silentListsOn(scene->sheet()), "");
    shot(scene->sheet(), "onboarding sheet");
    app->showOnboarding().set(false);
    settle();

    const auto view = [this] { return scene->root()->screenView(); };
    struct Screen {
        StudioScreen screen;
        std::function<void()> select; // chooses the record whose pane has the controls
    };
    const std::vector<Screen> screens = {
        {StudioScreen::history,
         [&] { static_cast<HistoryScreen*>(view())->model().selectSession(*take); }},
        {StudioScreen::styles,
         [&] {
             auto& model = static_cast<StylesScreen*>(view())->model();
             for (const Style& each : model.styles())
                 if (each.displayName == "Standup notes")
                     model.select(each);
         }},
        {StudioScreen::models, [] {}},
        {StudioScreen::dictionary, [&] { static_cast<DictionaryScreen*>(view())->model().select(*replacement); }},
        {StudioScreen::behaviors, [] {}},
        {StudioScreen::keyBinds, [] {}},
        {StudioScreen::acknowledgements, [] {}},
    };
    for (const Screen& each : screens) {
        const std::string name(title(each.screen));
        SCOPED_TRACE(name);
        scene->root()->setScreen(each.screen);
        settle();
        each.select();
        settle();
        EXPECT_EQ(faultsOn(window), "") << accessibleTreeText(window).toStdString();
        if (each.screen == StudioScreen::styles) {
            // The preview's result: a stop of the Tab chain, named by its caption, its words read.
            int results = 0;
            walkAccessible(window, [&](const AccessibleNode& node) {
                if (node.name != QStringLiteral("You get"))
                    return;
                ++results;
                auto* result = qobject_cast<PlainTextArea*>(node.iface->object());
                ASSERT_NE(result, nullptr) << node.toString().toStdString();
                EXPECT_TRUE(isTabStop(result)) << node.toString().toStdString();
                QAccessibleTextInterface* text = node.iface->textInterface();
                ASSERT_NE(text, nullptr);
                EXPECT_FALSE(result->text().isEmpty());
                EXPECT_EQ(text->text(0, text->characterCount()), result->text());
            });
            EXPECT_EQ(results, 1) << accessibleTreeText(window).toStdString();
        }
        shot(window, QString::fromStdString(name));
        EXPECT_EQ(silentListsOn(window), "");
    }
}

// A download as a screen reader meets it on the Models screen: the capsule a progress bar with its value, and each
// button that gives way when pressed (Download to a greyed "Downloading…", and the download done, "Use for
// polishing" in its turn) leaves the focus on the control that took its place.
TEST_F(AccessibleScreensTest, ADownloadIsAProgressBarAndTheFocusStaysWhereAButtonGaveWay)
{
    ServedModels served;
    writeManifest(resources(), {served.served("q", "Q", true)});
    start();
    QMainWindow* window = open();
    ASSERT_TRUE(sheetUp());
    app->showOnboarding().set(false);
    settle();
    activate(window);
    MainView* root = scene->root();
    root->setScreen(StudioScreen::models);
    settle();
    auto* models = static_cast<ModelsScreen*>(root->screenView());
    ModelStoreViewModel& store = own.store;
    ASSERT_TRUE(waitUntil([&] { return store.engine("q").has_value(); }, "the catalogue"));
    models->model().select(*store.engine("q"));
    settle();
    EXPECT_EQ(faultsOn(window), "") << accessibleTreeText(window).toStdString();

    // Under way: the walk finds the capsule, a progress bar that says how far it has come.
    setDownloadingIDs(store, {"q"});
    store.storeProgress("q", {"q", 96'000, 200'000, 0, DownloadPhase::transferring});
    settle();
    EXPECT_EQ(faultsOn(window), "") << accessibleTreeText(window).toStdString();
    const std::vector<AccessibleNode> bars = nodesOf(window, QAccessible::ProgressBar);
    ASSERT_EQ(bars.size(), 1u) << accessibleTreeText(window).toStdString();
    ASSERT_NE(bars.front().iface->valueInterface(), nullptr);
    EXPECT_EQ(bars.front().iface->valueInterface()->currentValue().toInt(), 48);
    shot(window, "downloading");
    setDownloadingIDs(store, {});
    setDownloadProgress(store, {});
    settle();

    // Pressed by the keys: each button that gives way leaves the focus on the one in its place.
    const auto shownButton = [&](const QString& prefix) -> StudioButton* {
        for (StudioButton* each : models->paneHost()->findChildren<StudioButton*>())
            if (each->isVisible() && each->text().startsWith(prefix))
                return each;
        return nullptr;
    };
    StudioButton* download = shownButton(QStringLiteral("Download "));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(focusAfterPressing(window, download), "");
    EXPECT_EQ(shownText(QApplication::focusWidget()), QStringLiteral("Downloading…"));
    // "Downloading…" gives way on its own as the download ends.
    StudioButton* downloading = shownButton(QStringLiteral("Downloading…"));
    ASSERT_NE(downloading, nullptr);
    const Place waited = placeOf(window, downloading);
    served.gate.set(true, false);
    ASSERT_TRUE(waitUntil([&] { return shownButton(QStringLiteral("Use for polishing")) != nullptr; },
                          "the model to be installed"));
    settle();
    EXPECT_EQ(focusInPlaceOf(window, waited), "");
    StudioButton* use = shownButton(QStringLiteral("Use for polishing"));
    ASSERT_NE(use, nullptr);
    // What took its place, a greyed "In use", cannot take the focus; what is left of its row destroys at once: the
    // focus goes to the model's row, which says it is in use. That is heard once.
    events.clear();
    EXPECT_EQ(focusAfterPressing(window, use), "");
    EXPECT_EQ(shownButton(QStringLiteral("Use for polishing")), nullptr) << "it gave way";
    ListRows* row = models->rows(EngineRole::polish);
    ASSERT_EQ(QApplication::focusWidget(), row);
    const QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(row)->focusChild();
    ASSERT_NE(focused, nullptr);
    const int heard = static_cast<int>(events.announced().join(u'\n').split(u'\n').count(QStringLiteral("In use"))) +
        (focused->text(QAccessible::Name).contains(QStringLiteral("IN USE")) ? 1 : 0);
    EXPECT_EQ(heard, 1) << events.announced().join(" | ").toStdString() << " / "
                        << focused->text(QAccessible::Name).toStdString();
    EXPECT_EQ(faultsOn(window), "") << accessibleTreeText(window).toStdString();
}

// A screen reader drops what it is told when too much comes at once, so choosing a screen tells the bus only what
// changed where it shows: nothing of the screen while it is made out of sight, and no name, description, state or
// text sent again with the value it already had. The screen's name is said, and a notice that comes up with the
// screen (the microphone's, on Behaviors) is said after it, not in its place.
TEST_F(AccessibleScreensTest, ChoosingAScreenTellsOnlyWhatChangedAndSaysItsName)
{
    start();
    open();
    ASSERT_TRUE(sheetUp());
    app->showOnboarding().set(false);
    settle();
    MainView* root = scene->root();
    const auto choose = [&](StudioScreen screen) {
        RailIcon* icon = root->rail()->icon(screen);
        icon->setFocus(Qt::TabFocusReason);
        settle();
        events.clear();
        QTest::keyClick(icon, Qt::Key_Return);
        settle();
    };
    for (const StudioScreen screen : {StudioScreen::styles, StudioScreen::behaviors, StudioScreen::keyBinds,
                                      StudioScreen::models, StudioScreen::dictionary, StudioScreen::acknowledgements,
                                      StudioScreen::history}) {
        const QString name = QString::fromUtf8(title(screen).data(), static_cast<qsizetype>(title(screen).size()));
        SCOPED_TRACE(name.toStdString());
        choose(screen);
        if (screen == StudioScreen::behaviors) {
            // No microphone opens here: its notice comes once the screen has read that.
            auto* behaviors = static_cast<BehaviorsScreen*>(root->screenView());
            ASSERT_TRUE(waitUntil([&] { return behaviors->microphoneBanner()->isVisible(); }, "the microphone notice"));
            settle();
            // Said after the name: apart, or with it where both come in one turn of the loop (a busy machine).
            const QStringList said = events.announced();
            ASSERT_FALSE(said.isEmpty());
            EXPECT_TRUE(said.size() <= 2 && said.back().startsWith(name + u'\n') &&
                        said.back().contains(QStringLiteral("Parlane can't hear you")))
                << said.join(" | ").toStdString();
        }
        // A screen reader takes more than this many at once for a flood, and drops what is not focus or selection.
        constexpr int kFlood = 50;
        const auto changes = std::count_if(events.entries().begin(), events.entries().end(), [](const auto& entry) {
            return entry.type != QAccessible::ObjectShow && entry.type != QAccessible::ObjectHide;
        });
        EXPECT_LT(changes, kFlood);
        EXPECT_EQ(events.repeats().join(u'\n').toStdString(), "");
        const QStringList said = events.announced();
        ASSERT_FALSE(said.isEmpty());
        EXPECT_TRUE(said.front() == name || said.front().startsWith(name + u'\n')) << said.front().toStdString();
        for (const QString& each : said)
            EXPECT_TRUE(each.startsWith(name + u'\n') || each == name) << each.toStdString();
        if (screen == StudioScreen::keyBinds) {
            // Rebinding one row and leaving it changes that row alone.
            BindRow* row = root->screenView()->findChildren<BindRow*>().front();
            const QString bind = row->button()->accessibleName().section(QStringLiteral(", "), 0, 0);
            events.clear();
            QTest::keyClick(row->button(), Qt::Key_Return);
            settle();
            // The screen may have made its rows again.
            for (BindRow* each : root->screenView()->findChildren<BindRow*>())
                if (each->button()->accessibleName().startsWith(bind + QStringLiteral(", ")))
                    QTest::keyClick(each->button(), Qt::Key_Escape);
            settle();
            EXPECT_EQ(events.repeats().join(u'\n').toStdString(), "");
            const auto named = events.of(QAccessible::NameChanged);
            EXPECT_FALSE(named.empty());
            for (const AccessibleEventLog::Entry& entry : named) {
                QObject* in = entry.object.data();
                while (in && !qobject_cast<BindRow*>(in))
                    in = in->parent();
                ASSERT_TRUE(in) << entry.name.toStdString();
                EXPECT_EQ(static_cast<BindRow*>(in)->button()->accessibleName().section(QStringLiteral(", "), 0, 0),
                          bind)
                    << entry.name.toStdString();
            }
        }
    }
}

} // namespace
} // namespace parlane
