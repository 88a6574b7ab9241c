/*
 * Checks that the kit's widgets keep their accessible roles in each of three QApplication objects
 * made one after another in the same process. Each run builds a fresh application and a window
 * holding a list of three rows, a painted line of text, a prompt field, two plain widgets given
 * roles, and a capsule progress. It then asks Qt's accessibility layer for each widget's interface
 * and checks its role or its class.
 */
#include "kit/CapsuleProgress.h"
#include "kit/FunctionRowSource.h"
#include "kit/KitAccessible.h"
#include "kit/KitText.h"
#include "kit/LineEditAccessible.h"
#include "kit/ListRows.h"
#include "kit/PromptLineEdit.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

// The kit's controls say themselves to a screen reader in every application object a process makes, one after
// another, not only in the first: Qt forgets accessible factories when an application ends.
TEST(KitApplications, EachApplicationGivesTheKitsControlsTheirFaces)
{
    // The second and third runs are the ones that fail if the faces are set up only for the first
    // application.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // argc and argv are declared before the application and outlive it, as QApplication
        // requires of them.
        int argc = 1;
        char name[] = "kit";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        // The window is declared after the application, so it is destroyed first when each run
        // ends.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The source reports three rows titled Take 0 to Take 2, with no activate or context menu
        // handler.
        FunctionRowSource source({.count = [] { return 3; },
                                  .row =
                                      [](int i) {
                                          ListRowData row;
                                          row.title = QStringLiteral("Take %1").arg(i);
                                          return row;
                                      },
                                  .activate = {},
                                  .contextMenu = {}});
        auto* rows = new ListRows(&source);
        auto* text = new KitText("A painted line", StudioFont::system12, StudioPalette::ink2);
        auto* field = new PromptLineEdit("Search");
        auto* button = new QWidget;
        KitAccessible::setRole(button, QAccessible::Button);
        auto* pane = new QWidget;
        KitAccessible::setRole(pane, QAccessible::Pane);
        auto* capsule = new CapsuleProgress;
        // Adding the widgets to the layout reparents them into the window, which then deletes
        // them.
        for (QWidget* each : {static_cast<QWidget*>(rows), static_cast<QWidget*>(text), static_cast<QWidget*>(field),
                              button, pane, static_cast<QWidget*>(capsule)})
            layout->addWidget(each);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->role(), QAccessible::List);
        // The three children match the row count the source reports.
        EXPECT_EQ(list->childCount(), 3);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->role(), QAccessible::StaticText);
        // The field must be given the kit's LineEditAccessible, not just any interface with a text
        // role.
        EXPECT_TRUE(dynamic_cast<LineEditAccessible*>(QAccessible::queryAccessibleInterface(field)));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(pane)->role(), QAccessible::Pane);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(capsule)->role(), QAccessible::ProgressBar);
    }
}

} // namespace
} // namespace parlane
