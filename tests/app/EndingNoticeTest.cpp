// The window a start that must end shows its sentence in.
#include "app/views/EndingNotice.h"

#include "widgets/Widgets.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace parlane;
using namespace parlane::testing;

TEST(EndingNotice, TheSentenceShowsAsPlainTextUntilTheWindowIsClosed)
{
    const std::string sentence = "Parlane is already running on the Library folder /home/<b>someone</b>/Library "
                                 "(process 4242) and does not answer; this start ends.";
    bool seen = false;
    // Looked at from the window's own loop, which ends only once the window is closed.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* made = qobject_cast<QMessageBox*>(widget))
                box = made;
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), "Parlane didn't start");
        EXPECT_EQ(box->informativeText().toStdString(), sentence);
        for (QLabel* label : box->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shot(box, "ending-notice");
        seen = true;
        // Its one button, "OK", closes it.
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), "OK");
        box->buttons().front()->click();
    });
    showEndingNotice("Parlane didn't start", sentence);
    EXPECT_TRUE(seen);
}
