// What a start that must end says, and the window it shows that in; and the sign a start shows while it waits for
// another Parlane.
#include "app/views/EndingNotice.h"
#include "app/views/StartingSign.h"

#include "widgets/Widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace parlane;
using namespace parlane::testing;

TEST(EndingNotice, SaysWhatIsWrongAndTheWayOnWithTheFolderOnALineOfItsOwn)
{
    // A holder stopped as Ctrl+Z stops it: it is told apart from one that runs (this process) and does not answer.
    const pid_t stopped = ::fork();
    // A negative result means the fork failed, and the test cannot go on without the child.
    ASSERT_GE(stopped, 0);
    // The child stops itself at once. It only reaches `_exit` if it is ever continued; otherwise
    // the guard below kills it.
    if (stopped == 0) {
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    // Kills and reaps the child however the test ends, including an early return from a failed
    // ASSERT, so no stopped process is left behind.
    struct End {
        pid_t child;
        ~End()
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    } end{stopped};
    int status = 0;
    // WUNTRACED makes waitpid return once the child has stopped, so the stopped case below sees a
    // process that is really stopped.
    ASSERT_EQ(::waitpid(stopped, &status, WUNTRACED), stopped);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string stoppedNumber = std::to_string(stopped);
    const std::string running = std::to_string(::getpid());

    struct Case {
        std::optional<long> process;
        std::string text;
    };
    // There are three kinds of holder. This test process stands for one that runs, the child for
    // one that is stopped, and nullopt for one whose process number is unknown. Each kind gets a
    // different way on, and each case ends with the folder on a line of its own.
    const Case cases[] = {
        {::getpid(),
         "Another Parlane (process " + running + ") is not responding. End it — for example with kill -9 " + running +
             " — then start Parlane again.\nLibrary folder: /home/someone/.local/share/parlane"},
        {stopped,
         "Another Parlane (process " + stoppedNumber +
             ") is stopped, so it is not responding. Let it go on — "
             "with fg in its terminal, or kill -CONT " +
             stoppedNumber + " — then start Parlane again.\nLibrary folder: /home/someone/.local/share/parlane"},
        {std::nullopt,
         "Another Parlane is not responding. End it in the desktop's system monitor, or restart the "
         "computer, then start Parlane again.\nLibrary folder: /home/someone/.local/share/parlane"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notResponding(c.process, "/home/someone/.local/share/parlane").text(), c.text);
}

TEST(EndingNotice, TheSentenceShowsAsPlainTextWithAWarningUntilTheWindowIsClosed)
{
    // Names with markup and with hyphens, where a label would break a line of its own accord.
    const std::string path = "/home/<b>someone</b>/a-folder-with-a-rather-long-name-of-its-own/"
                             "another-folder-whose-name-is-long-too/parlane-library-for-the-ending-notice";
    const Ending ending = notResponding(4242, path);
    bool seen = false;
    // Looked at from the window's own loop, which ends only once the window is closed.
    QTimer::singleShot(0, [&] {
        // Keeps the last QMessageBox among the top-level widgets, which is the one
        // showEndingNotice opened.
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* made = qobject_cast<QMessageBox*>(widget))
                box = made;
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), "Parlane didn't start");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        for (QLabel* label : box->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // The sentence, then the folder, broken after a '/' only, each line as wide as the label shows whole.
        const QString shown = box->informativeText();
        // The informative text is the sentence, a blank line, then the folder line.
        const QString sentence = QString::fromStdString(ending.sentence) + "\n\n";
        ASSERT_TRUE(shown.startsWith(sentence)) << shown.toStdString();
        const QStringList lines = shown.mid(sentence.size()).split('\n');
        EXPECT_GT(lines.size(), 1) << "the folder is too wide for one line";
        // Joining the pieces back without separators must give the folder line unchanged. This
        // proves the breaks only add newlines and never drop or alter characters.
        EXPECT_EQ(lines.join(QString()).toStdString(), "Library folder: " + path);
        auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Every piece but the last must end with '/', so no break falls inside a folder name,
            // even at its hyphens.
            if (i + 1 < lines.size()) {
                EXPECT_TRUE(lines[i].endsWith('/')) << lines[i].toStdString();
            }
            EXPECT_LE(metrics.horizontalAdvance(lines[i]), label->contentsRect().width()) << lines[i].toStdString();
        }
        shot(box, "ending-notice");
        // Set before the click, so the check after showEndingNotice returns proves this callback
        // ran inside the window's loop.
        seen = true;
        // Its one button, "OK", closes it.
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), "OK");
        box->buttons().front()->click();
    });
    // Blocks until the box is closed. The zero-delay timer queued above fires inside this call's
    // event loop.
    showEndingNotice("Parlane didn't start", ending);
    EXPECT_TRUE(seen);
}

TEST(StartingSign, ShowsOnceTheWaitHasLastedAMomentAsAWindowOrALine)
{
    {
        // With a ten-minute delay, a call to `waiting` right away comes before the sign is due and
        // shows nothing.
        StartingSign sign(StartingSign::Form::window, stderr, std::chrono::minutes(10));
        sign.waiting();
        EXPECT_EQ(sign.window(), nullptr) << "a start answered at once shows nothing";
    }
    {
        // A zero delay makes the first call to `waiting` show the window.
        StartingSign sign(StartingSign::Form::window, stderr, std::chrono::milliseconds(0));
        sign.waiting();
        ASSERT_NE(sign.window(), nullptr);
        EXPECT_TRUE(sign.window()->isVisible());
        EXPECT_EQ(sign.window()->windowTitle(), "Parlane");
        EXPECT_EQ(visibleTexts(sign.window()),
                  (QStringList{"Starting Parlane…", "Waiting for the Parlane already running to answer."}));
        // close() returns false because the window refuses to close; it is expected to go only
        // when the sign is destroyed at the end of this block.
        EXPECT_FALSE(sign.window()->close()) << "it goes with the wait, not before";
        EXPECT_TRUE(sign.window()->isVisible());
        shot(sign.window(), "starting-sign");
        sign.waiting();
    }
    // Either no top-level widgets remain or none is visible, so the window must not outlive its
    // sign.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](const QWidget* w) { return w->isVisible(); }))
        << "the window goes with the sign";

    char* said = nullptr;
    std::size_t size = 0;
    // open_memstream gives a stream that writes into a growing buffer, standing in for stderr so
    // the text can be read back.
    std::FILE* standardError = ::open_memstream(&said, &size);
    ASSERT_NE(standardError, nullptr);
    {
        StartingSign line(StartingSign::Form::line, standardError, std::chrono::milliseconds(0));
        // Two calls on the line form must still write the text only once.
        line.waiting();
        line.waiting();
        EXPECT_EQ(line.window(), nullptr);
        // The none form shares the stream and must add nothing to it.
        StartingSign none(StartingSign::Form::none, standardError, std::chrono::milliseconds(0));
        none.waiting();
        EXPECT_EQ(none.window(), nullptr);
    }
    // The stream is closed before `said` and `size` are read, because open_memstream sets them on
    // flush or close.
    std::fclose(standardError);
    EXPECT_EQ(std::string(said, size), "Starting Parlane… waiting for the Parlane already running to answer.\n")
        << "said once";
    // The buffer from open_memstream belongs to the caller and is released with free.
    std::free(said);
}
