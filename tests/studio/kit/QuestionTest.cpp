// Confirmations as Linux desktops make them: the destructive button is drawn in the danger colour and is never
// what Enter presses; Escape cancels.
#include "studio/kit/Question.h"

#include "studio/kit/Appearance.h"
#include "studio/kit/StudioPalette.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

class QuestionTest : public WidgetTest {};

TEST_F(QuestionTest, EnterAndEscapeNeverConfirmADestructiveQuestion)
{
    struct Case {
        QMessageBox::ButtonRole role;
        Qt::Key key;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {QMessageBox::DestructiveRole, Qt::Key_Return, false},
        {QMessageBox::DestructiveRole, Qt::Key_Enter, false},
        {QMessageBox::DestructiveRole, Qt::Key_Escape, false},
        {QMessageBox::AcceptRole, Qt::Key_Escape, false},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget parent;
        StudioAppearance::force(&parent, appearance);
        parent.resize(400, 300);
        parent.show();
        for (const Case& c : cases) {
            SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
            std::optional<bool> answer;
            QPointer<QMessageBox> box = openQuestion(&parent, "Delete this?", "Gone for good.", "Delete", c.role,
                                                     [&](bool yes) { answer = yes; });
            settle();
            QPushButton* yes = nullptr;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == "Delete")
                    yes = qobject_cast<QPushButton*>(button);
            ASSERT_NE(yes, nullptr);
            if (c.role == QMessageBox::DestructiveRole) {
                EXPECT_FALSE(yes->isDefault());
                EXPECT_EQ(box->defaultButton()->text(), "Cancel");
                EXPECT_EQ(yes->palette().color(QPalette::ButtonText), StudioPalette::danger.resolve(appearance));
                if (appearance == Appearance::dark && c.key == Qt::Key_Return)
                    shot(box.data(), "destructive-question-dark");
            } else {
                EXPECT_NE(yes->palette().color(QPalette::ButtonText), StudioPalette::danger.resolve(appearance));
            }
            QTest::keyClick(box.data(), c.key);
            settle();
            EXPECT_EQ(answer, c.answer);
            EXPECT_TRUE(box.isNull() || !box->isVisible());
        }
    }
}

} // namespace
} // namespace parlane
