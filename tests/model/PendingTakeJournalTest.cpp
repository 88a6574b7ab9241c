// Takes the store could not save, kept in a file beside it until a later start (or a later save) stores them.
#include "model/PendingTakeJournal.h"

#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "model/UserPreferences.h"
#include "platform/files/FileOps.h"
#include "platform/log/LogCapture.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"
#include "support/ChildTest.h"
#include "support/EndsOnItsOwn.h"
#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/SmallDisk.h"
#include "support/NotOurFile.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QEventLoop>

#include <cstdlib>
#include <iostream>

using namespace parlane;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// Builds a take whose editedText is the given text, with a fresh id, the current time, a duration
// of 2.5 and the tag list {"a"}. The later checks on duration and tags rely on these values.
std::shared_ptr<DictationSession> takeSaying(const std::string& text)
{
    return std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 2.5,
                                              std::nullopt, text, "", text, "parakeet", std::nullopt, "en",
                                              std::vector<std::string>{"a"}, false);
}

// An absent or unreadable journal counts as zero takes, so waitUntil can poll the file while it is
// still being written.
std::size_t takesIn(const fs::path& journal)
{
    const auto contents = PendingTakeJournal::read(journal);
    return contents ? contents->takes.size() : 0;
}

// Each test gets a fresh temp folder. The journal path comes from fileBeside applied to the store
// path, so the test looks where the journal itself writes.
class PendingTakes : public ::testing::Test {
protected:
    fs::path store() const { return dir / "default.store"; }
    fs::path journal() const { return PendingTakeJournal::fileBeside(store()); }

    parlane::testing::TempDir dir;
};

} // namespace

TEST(PendingTakeJournalFormat, ReadsBackWhatItWroteAndNothingElse)
{
    using Contents = PendingTakeJournal::Contents;
    // One take holds a string, a double, a negative int64, a null value and a string with an
    // embedded NUL; a second take is empty, and the lost count is 3. The explicit length 17 keeps
    // the NUL and the bytes after it.
    const Contents contents{{{{"id", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
                              {"duration", 2.5},
                              {"createdAt", std::int64_t(-7)},
                              {"polishModelID", platform::Value{}},
                              {"editedText", std::string("caf\xc3\xa9 \0 and more", 17)}},
                             {}},
                            3};
    // 41 is the sequence number stored in the encoded bytes. decode gives it back paired with the
    // contents.
    const std::string bytes = PendingTakeJournal::encode(contents, 41);
    EXPECT_EQ(PendingTakeJournal::decode(bytes), std::pair(std::uint64_t(41), contents));

    // Whatever is cut off or changed, nothing half read comes back.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(PendingTakeJournal::decode(bytes.substr(0, size))) << size;
    // Every byte except 8 to 15, which hold the sequence number, is flipped in turn, and each
    // change must make decode fail.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (at >= 8 && at < 16)
            continue; // the sequence number: any is one
        std::string changed = bytes;
        // XOR with 0x40 changes exactly one bit, so the byte always differs from the original.
        changed[at] = char(changed[at] ^ 0x40);
        EXPECT_FALSE(PendingTakeJournal::decode(changed)) << at;
    }

    // What does not fit its room is counted as lost, and the takes that fit are kept whole.
    const std::string big(PendingTakeJournal::kSlotBytes / 2, 'x');
    // Each big take fills half a slot, so the two cannot share one slot with the framing. The
    // second big take is dropped and counted, while the small third take still fits. The result
    // keeps takes 0 and 2, and lost is 1 both in the decoded contents and in the out parameter.
    const Contents crowded{{{{"editedText", big}}, {{"editedText", big}}, {{"editedText", std::string("small")}}}, 0};
    std::uint32_t lost = 0;
    const auto kept =
        PendingTakeJournal::decode(PendingTakeJournal::encode(crowded, 1, PendingTakeJournal::kSlotBytes, &lost));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->second.takes, (std::vector{crowded.takes[0], crowded.takes[2]}));
    EXPECT_EQ(kept->second.lost, 1u);
    EXPECT_EQ(lost, 1u);
}

TEST_F(PendingTakes, TakesTheStoreCouldNotSaveComeBackAtTheNextStart)
{
    {
        platform::ModelContainer container(recordSchema(), store());
        auto& context = container.mainContext();
        // The journal is opened against the context whose saves are about to fail. It learns of
        // the takes from that context.
        PendingTakeJournal pending(journal(), context);
        ASSERT_TRUE(pending.keeps());
        // Two slots of bytes are reserved as soon as the journal is created, before any take has
        // been written.
        EXPECT_EQ(fs::file_size(journal()), 2 * PendingTakeJournal::kSlotBytes) << "its room is taken at once";
        // From here on every save throws, so the takes can only survive through the journal.
        context.injectFailure(platform::StoreOperation::save);
        const auto kept = takeSaying("kept");
        const auto deleted = takeSaying("deleted before it was saved");
        context.insert(kept);
        context.insert(deleted);
        EXPECT_THROW(context.save(), platform::StoreError);
        // The journal is written after the failed save returns, not inside it, which is why the
        // file is polled instead of read right away.
        ASSERT_TRUE(waitUntil([&] { return takesIn(journal()) == 2; }, "the journal to hold both takes"));
        // Removing one take and editing the other must both reach the file with no further save:
        // it ends up holding one take with the new text.
        context.remove(deleted);
        kept->setEditedText("Kept, polished."); // what the polish wrote after the first save failed
        ASSERT_TRUE(waitUntil([&] { return takesIn(journal()) == 1; }, "the journal to follow the context"));
    } // ends as a killed process does: nothing saved
    // A copy of the file as it stood before any save succeeded, replayed at the end to show it
    // brings no second copy.
    const auto leftBehind = platform::readFile(journal());

    // A start whose saves still fail shows the take and keeps it in the file.
    {
        platform::LogCapture log;
        platform::ModelContainer container(recordSchema(), store());
        // The failure is injected before the journal opens, so its replay fails to save. The take
        // must still show up in the context and stay in the file.
        container.mainContext().injectFailure(platform::StoreOperation::save);
        PendingTakeJournal pending(journal(), container.mainContext());
        const auto takes = container.mainContext().fetch<DictationSession>();
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(takes[0]->editedText(), "Kept, polished.");
        EXPECT_TRUE(
            log.contains("could not save yet 1 take kept from before Parlane last ended: injected save failure"));
        EXPECT_EQ(takesIn(journal()), 1u);
    }

    // Created before the container opens so that it sees the line logged while the journal
    // replays.
    platform::LogCapture log;
    {
        platform::ModelContainer container(recordSchema(), store());
        PendingTakeJournal pending(journal(), container.mainContext());
        // No unsaved changes after opening means the journal saved the replayed take itself.
        EXPECT_FALSE(container.mainContext().hasChanges());
        EXPECT_TRUE(log.contains("saved 1 take that could not be saved before Parlane last ended"));
        // Once the store holds the take, the journal is emptied so it is not replayed again.
        EXPECT_EQ(takesIn(journal()), 0u) << "once saved, nothing waits";
    }
    // A file left over from the moment between the save and the journal's update brings no second copy.
    platform::writeFileAtomically(journal(), *leftBehind);
    // The stale file still lists a take the store already holds. Opening must leave exactly one
    // copy, with its edited text, tags and duration intact.
    platform::ModelContainer container(recordSchema(), store());
    PendingTakeJournal pending(journal(), container.mainContext());
    const auto takes = container.mainContext().fetch<DictationSession>();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]->editedText(), "Kept, polished.");
    EXPECT_EQ(takes[0]->tags(), std::vector<std::string>{"a"});
    EXPECT_EQ(takes[0]->duration(), 2.5);
}

// Each case writes a bad journal and opens a store with it. No take may enter the store, the
// expected line must be logged, and afterwards the file is empty or gone so the same problem is
// not reported again at the next start.
TEST_F(PendingTakes, WhatTheFileCannotGiveIsLoggedNeverTaken)
{
    const std::string file = journal().string();
    // In the last case createdAt is a double, where the format test uses an int64 for it.
    struct Case {
        const char* name;
        std::string bytes;
        std::string logged;
    } cases[] = {
        {"garbage", std::string(3 * PendingTakeJournal::kSlotBytes, '\x5a'), ""},
        {"takes that did not fit", PendingTakeJournal::encode({{}, 2}, 1),
         "lost 2 takes that could not be saved before Parlane last ended: they did not fit in " + file},
        {"a take without an identity", PendingTakeJournal::encode({{{{"editedText", std::string("x")}}}, 0}, 1),
         "a take in " + file + " is damaged and left out"},
        {"a value of the wrong kind",
         PendingTakeJournal::encode({{{{"id", platform::Uuid::random().toString()}, {"createdAt", 1e300}}}, 0}, 1),
         "a take in " + file + " is damaged and left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::writeFileAtomically(journal(), c.bytes);
        platform::LogCapture log;
        platform::ModelContainer container(recordSchema(), store());
        PendingTakeJournal pending(journal(), container.mainContext());
        EXPECT_EQ(container.mainContext().fetchCount<DictationSession>(), 0);
        // The garbage case names no line, so only its outcome is checked.
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
        const auto after = PendingTakeJournal::read(journal());
        EXPECT_TRUE(!after || *after == PendingTakeJournal::Contents{}) << "reported once";
    }
}

// The journal path is made a symlink, first to an existing file and then into a folder that does
// not exist. Each time the link must be refused and left where it is, and what it points to must
// be neither created nor changed.
TEST_F(PendingTakes, ALinkAtTheJournalsPlaceIsRefusedAndNotFollowed)
{
    parlane::testing::writeFile(dir / "elsewhere", "theirs");
    fs::permissions(dir / "elsewhere", fs::perms(0644));
    for (const fs::path& target : {dir / "elsewhere", dir / "unmounted/default.store.pending"}) {
        SCOPED_TRACE(target.string());
        fs::remove(journal());
        fs::create_symlink(target, journal());
        platform::LogCapture log;
        // endsOnItsOwn returns nothing if the start hangs, so a blocking open through the link
        // fails the test instead of stalling it.
        const auto kept = parlane::testing::endsOnItsOwn([store = store(), journal = journal()] {
            platform::ModelContainer container(recordSchema(), store);
            const PendingTakeJournal pending(journal, container.mainContext());
            return pending.keeps();
        });
        ASSERT_TRUE(kept) << "the start never ended";
        EXPECT_FALSE(*kept);
        EXPECT_TRUE(
            log.contains("cannot open " + journal().string() +
                         ", where takes wait that cannot be saved yet: a symbolic link, which is not followed"));
        // read refuses the link too, so nothing behind it is reported as a journal.
        EXPECT_FALSE(PendingTakeJournal::read(journal()));
        EXPECT_EQ(fs::symlink_status(journal()).type(), fs::file_type::symlink);
    }
    // The target keeps its content and its 0644 mode, and the missing folder was never made, so
    // nothing followed the link.
    EXPECT_EQ(platform::readFile(dir / "elsewhere"), "theirs");
    EXPECT_EQ(parlane::testing::modeOf(dir / "elsewhere"), 0644);
    EXPECT_FALSE(platform::somethingAt(dir / "unmounted"));
}

TEST_F(PendingTakes, AJournalThatIsNotOursIsRefusedAndLeftAsItIs)
{
    using parlane::testing::NotOurFile;
    // NotOurFile makes each kind of file the journal must not adopt. If one kind cannot be made on
    // this host, the whole test is skipped.
    for (const auto kind : NotOurFile::kKinds) {
        const NotOurFile file(kind, journal());
        if (!file.made())
            GTEST_SKIP() << NotOurFile::skipReason();
        SCOPED_TRACE(file.name());
        platform::LogCapture log;
        {
            platform::ModelContainer container(recordSchema(), store());
            const PendingTakeJournal pending(journal(), container.mainContext());
            EXPECT_FALSE(pending.keeps());
        }
        EXPECT_TRUE(log.contains("cannot open " + journal().string() +
                                 ", where takes wait that cannot be saved yet: " + file.reason()));
        EXPECT_FALSE(PendingTakeJournal::read(journal()));
        // Confirms that the refused file is still exactly as NotOurFile made it.
        file.expectUntouched();
    }
}

// The other process of the next test: a store and its journal on the small disk in PARLANE_CHILD_FOLDER. It says
// "ready"; on a line from the test (the disk is full by then) it makes a take whose save fails, says "pending" once
// the journal holds it, and waits to be killed.
TEST(PendingTakesChild, DISABLED_KeepsATakeOnAFullDisk)
{
    // The folder is set by the parent test's ChildTest environment. The store and journal live on
    // the parent's small disk.
    const fs::path folder = std::getenv("PARLANE_CHILD_FOLDER");
    platform::ModelContainer container(recordSchema(), folder / "default.store");
    auto& context = container.mainContext();
    PendingTakeJournal pending(PendingTakeJournal::fileBeside(folder / "default.store"), context);
    // The journal must take its room before the parent fills the disk, so "ready" is printed only
    // once keeps() holds.
    ASSERT_TRUE(pending.keeps());
    std::cout << "ready" << std::endl;
    std::string line;
    // Blocks until the parent has filled the disk and sent a line.
    std::getline(std::cin, line);
    context.insert(takeSaying("said on a full disk"));
    EXPECT_THROW(context.save(), platform::StoreError);
    ASSERT_TRUE(waitUntil([&] { return takesIn(PendingTakeJournal::fileBeside(folder / "default.store")) == 1; },
                          "the journal to hold the take"));
    std::cout << "pending" << std::endl;
    // Runs an event loop that never returns, so the process stays alive with its journal open
    // until the parent kills it.
    QEventLoop().exec();
}

// Runs the disabled child test as a separate process on a small disk. The child is killed once its
// take is in the journal, and the test then checks that the next start saves that take.
TEST_F(PendingTakes, ATakeWaitingOnAFullDiskOutlivesAKill)
{
    const fs::path small = dir / "small";
    parlane::testing::SmallDisk disk(small);
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const fs::path file = small / "default.store";
    {
        // Saving preferences first creates the store while the disk still has room, so the child
        // opens an existing store.
        platform::ModelContainer container(recordSchema(), file);
        container.mainContext().insert(std::make_shared<UserPreferences>());
        container.mainContext().save();
    }
    parlane::testing::ChildTest child("PendingTakesChild.DISABLED_KeepsATakeOnAFullDisk",
                                      {{"PARLANE_CHILD_FOLDER", small.string()}});
    ASSERT_FALSE(child.waitFor("ready").empty()) << child.output();
    // The disk is filled only after the child's journal has reserved its room, so writing the take
    // into the journal later needs no new space.
    disk.fill();
    child.send("go");
    ASSERT_FALSE(child.waitFor("pending").empty()) << child.output();
    child.kill();

    // With room made, the next start's replay can save.
    disk.makeRoom();
    {
        platform::ModelContainer container(recordSchema(), file);
        PendingTakeJournal pending(PendingTakeJournal::fileBeside(file), container.mainContext());
        // No unsaved changes after the journal opens means the take was saved, not only loaded.
        EXPECT_FALSE(container.mainContext().hasChanges());
    }
    // A reopen without a journal shows the take is in the store file itself.
    platform::ModelContainer reopened(recordSchema(), file);
    const auto takes = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]->editedText(), "said on a full disk");
}
