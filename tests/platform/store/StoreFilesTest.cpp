// Each file SQLite opens for a store (the store, its "-wal", "-shm" and journal) is one of ours when SQLite opens
// it: another user who may write the store's folder gets nothing of ours through a file left at one of its names.
#include "platform/files/FileOps.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include "support/AnotherUser.h"
#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/NotOurFile.h"
#include "support/RefusingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

using namespace parlane::platform;
using parlane::testing::AnotherUser;
using parlane::testing::NotOurFile;
using parlane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A record type of these tests' own.
class Jot : public PersistentModel {
public:
    explicit Jot(std::string text) : text_(std::move(text)) {}
    static const Entity& entity()
    {
        static const Entity e = EntityBuilder<Jot>("Jot", [] { return std::shared_ptr<Jot>(new Jot({})); })
                                    .field("text", &Jot::text_)
                                    .build();
        return e;
    }

private:
    std::string text_;
};

Schema jotSchema()
{
    return Schema{1, {&Jot::entity()}, {}};
}

// A start that saves a record; `whileOpen` looks at the files while the store is open.
void saveJot(const fs::path& file, const std::string& text, const std::function<void()>& whileOpen = [] {})
{
    ModelContainer store(jotSchema(), file);
    store.mainContext().insert(std::make_shared<Jot>(text));
    store.mainContext().save();
    whileOpen();
}

enum class Planted { symbolicLink, secondName, anotherUsers };
constexpr Planted kPlanted[] = {Planted::symbolicLink, Planted::secondName, Planted::anotherUsers};

// What another user who may write the store's folder leaves at one of its names: a link to a file of theirs there,
// a second name of a file of the user's, or a file of their own.
class PlantedFile {
public:
    PlantedFile(Planted kind, const fs::path& place, const std::string& content = "theirs\n")
        : elsewhere_(place.parent_path() / "elsewhere"), content_(content)
    {
        if (kind == Planted::symbolicLink) {
            parlane::testing::writeFile(elsewhere_, content_);
            fs::permissions(elsewhere_, fs::perms(0644));
            fs::create_symlink(elsewhere_, place);
            reason_ = "a symbolic link, which is not followed";
            return;
        }
        theirs_.emplace(kind == Planted::secondName ? NotOurFile::Kind::secondName : NotOurFile::Kind::anotherUsers,
                        place, content_);
        reason_ = theirs_->reason();
    }

    bool made() const { return !theirs_ || theirs_->made(); }
    // Why the open refuses it.
    const std::string& reason() const { return reason_; }
    // What the link leads to, or the user's file under its other name, as it was left; another user's file itself,
    // unless `removed`.
    void expectUntouched(bool removed = false) const
    {
        if (!theirs_) {
            EXPECT_EQ(parlane::testing::readFile(elsewhere_), content_);
            EXPECT_EQ(parlane::testing::modeOf(elsewhere_), 0644);
        } else if (!removed || theirs_->name() != std::string("another user's file")) {
            theirs_->expectUntouched();
        }
    }

private:
    fs::path elsewhere_;
    std::string content_;
    std::string reason_;
    std::optional<NotOurFile> theirs_;
};

class StoreSideFile : public ::testing::TestWithParam<std::tuple<const char*, Planted>> {};

std::string sideFileCaseName(const ::testing::TestParamInfo<StoreSideFile::ParamType>& info)
{
    static const char* const kinds[] = {"link", "secondName", "anotherUsers"};
    return std::string(std::get<0>(info.param) + 1) + "_" + kinds[int(std::get<1>(info.param))];
}

// A log of the user's with transactions in it, as a start that ended without closing the store leaves it.
void writeLogOfOurs(const fs::path& file)
{
    parlane::testing::writeFile(file.string() + "-wal", std::string(4096, 'w'));
    fs::permissions(file.string() + "-wal", fs::perms(0600));
}

} // namespace

// What another user leaves at a side file's name makes the store not ours, to be moved aside as one; SQLite never
// writes through it. (The index is the store's only beside a log of the user's: see below.)
TEST_P(StoreSideFile, NotOursMakesTheStoreNotOursAndIsNeverWritten)
{
    const auto [suffix, planted] = GetParam();
    TempDir dir;
    const auto file = dir / "default.store";
    saveJot(file, "ours");
    if (suffix == std::string("-shm"))
        writeLogOfOurs(file);
    const fs::path side = file.string() + suffix;
    const PlantedFile theirs(planted, side);
    if (!theirs.made())
        GTEST_SKIP() << NotOurFile::skipReason();
    try {
        ModelContainer store(jotSchema(), file);
        ADD_FAILURE() << "opened with a side file that is not ours";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "file is not a database (" + side.string() + ": " + theirs.reason() + ") (SQLite error 26)");
        EXPECT_TRUE(e.fileIsUnusable()) << "not moved aside at start-up, so every start would run in memory";
    }
    theirs.expectUntouched();
    EXPECT_EQ(fs::is_symlink(side), planted == Planted::symbolicLink);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreSideFile,
                         ::testing::Combine(::testing::Values("-wal", "-shm", "-journal"),
                                            ::testing::Values(Planted::symbolicLink, Planted::secondName,
                                                              Planted::anotherUsers)),
                         sideFileCaseName);

// Another user who may write the store's folder plants a file of theirs at one of its names, and takes it away
// again, over and over while starts open the store: SQLite meets it at its own open, whatever was looked at before.
TEST(StoreFiles, AFilePlantedWhileTheStoreOpensIsNeverWrittenAndWhatWeMakeStaysOurs)
{
    // A second name of a file of the user's own comes and goes between SQLite's open and its look at the file: only
    // the owner tells, for good, a file that is not ours.
    const auto& anotherUser = AnotherUser::get();
    if (!anotherUser)
        GTEST_SKIP() << AnotherUser::skipReason();
    constexpr int kStarts = 60;
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE("planted at default.store" + suffix);
        TempDir dir;
        const auto file = dir / "default.store";
        const auto place = dir / ("default.store" + suffix);
        const auto planted = dir / "planted";
        // Empty: at the store's name, SQLite would take it for a new database.
        parlane::testing::writeFile(planted, "");
        fs::permissions(planted, fs::perms(0666));
        ASSERT_TRUE(anotherUser->giveAway(planted));
        if (!suffix.empty())
            saveJot(file, "before");

        std::atomic<bool> stop = false;
        std::thread planter([&] {
            const auto staged = dir / "staged";
            while (!stop) {
                if (::link(planted.c_str(), staged.c_str()) != 0)
                    continue;
                if (::rename(staged.c_str(), place.c_str()) == 0)
                    ::unlink(place.c_str());
                else
                    ::unlink(staged.c_str());
            }
        });
        // The side files SQLite makes while the planter works elsewhere: the user's alone, whatever is at the
        // store's name when they are made.
        const auto oursAreOurs = [&] {
            for (const char* side : {"-wal", "-shm"}) {
                const fs::path made = file.string() + side;
                struct stat info {};
                if (made == place || ::lstat(made.c_str(), &info) != 0)
                    continue;
                EXPECT_EQ(info.st_mode & 07777, 0600u) << made;
                EXPECT_EQ(info.st_uid, ::geteuid()) << made;
            }
        };
        for (int start = 0; start < kStarts && parlane::testing::readFile(planted).empty(); ++start) {
            if (suffix.empty())
                fs::remove(file);
            // A start fails when SQLite meets the planted file, or when the planter takes our store's name away from
            // under it (an I/O error): either way it runs in memory, as a start does that cannot open its store.
            try {
                saveJot(file, "start " + std::to_string(start), oursAreOurs);
            } catch (const StoreError&) {
            }
        }
        stop = true;
        planter.join();
        EXPECT_EQ(parlane::testing::readFile(planted).size(), 0u) << "our store was written into the planted file";
        EXPECT_EQ(parlane::testing::modeOf(planted), 0666);
    }
}

// The index of the store's log holds nothing of the store: SQLite builds it again from the log. One that is not ours
// with no log of the user's beside it (as after a clean quit) goes where the folder is the user's, and the store opens
// as it was; in a folder of someone else's it is left alone, and the store stays shut where it is, a fault of its
// place rather than a file that is no database of ours.
TEST(StoreFiles, AnIndexThatIsNotOursWithNoLogOfOursBesideItIsNotTheStores)
{
    for (const Planted planted : kPlanted) {
        TempDir dir;
        const auto file = dir / "default.store";
        saveJot(file, "ours");
        const fs::path index = file.string() + "-shm";
        const PlantedFile theirs(planted, index, "7 byte");
        if (!theirs.made())
            continue;
        SCOPED_TRACE(theirs.reason());
        {
            ModelContainer store(jotSchema(), file);
            EXPECT_EQ(store.mainContext().fetchCount<Jot>(), 1);
            EXPECT_TRUE(isOurFile(index));
            EXPECT_EQ(parlane::testing::modeOf(index), 0600);
        }
        theirs.expectUntouched(true);
    }

    if (!AnotherUser::get())
        GTEST_SKIP() << AnotherUser::skipReason();
    TempDir dir;
    const auto folder = dir / "shared";
    const auto file = folder / "default.store";
    fs::create_directories(folder);
    saveJot(file, "ours");
    const fs::path index = file.string() + "-shm";
    const NotOurFile theirs(NotOurFile::Kind::anotherUsers, index, "7 byte");
    fs::permissions(folder, fs::perms(0777));
    ASSERT_TRUE(AnotherUser::get()->giveAway(folder));
    try {
        ModelContainer store(jotSchema(), file);
        ADD_FAILURE() << "opened with an index that is not ours";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "unable to open database file (" + index.string() + ": " + theirs.reason() + ") (SQLite error 14)");
        EXPECT_FALSE(e.fileIsUnusable());
    }
    theirs.expectUntouched();
}

// A store the user may only read (a restore or sync tool kept 0400), or whose log they may only read, would open for
// reading only and fail every save: it is not opened, a fault the user can mend rather than a file that is no
// database, and nothing of SQLite's is made beside it. Once they may write it again it opens, and what SQLite makes
// beside it is theirs to write, whatever the store's mode was.
TEST(StoreFiles, AStoreTheUserMayOnlyReadIsNotOpenedUntilTheyMayWriteIt)
{
    const auto sidesAreTheUsersToWrite = [](const fs::path& file) {
        return [file] {
            for (const char* side : {"-wal", "-shm"})
                EXPECT_EQ(parlane::testing::modeOf(file.string() + side), 0600) << side;
        };
    };
    {
        // Root writes a store of 0400, and SQLite asks that mode of what it makes beside it.
        TempDir dir;
        const auto file = dir / "default.store";
        saveJot(file, "ours");
        fs::permissions(file, fs::perms::owner_read);
        if (const int probe = ::open(file.c_str(), O_WRONLY | O_CLOEXEC); probe >= 0) {
            ::close(probe);
            saveJot(file, "as root", sidesAreTheUsersToWrite(file));
        }
    }
    for (const std::string readOnly : {"", "-wal"}) {
        SCOPED_TRACE("read-only: default.store" + readOnly);
        TempDir dir;
        const auto file = dir / "default.store";
        saveJot(file, "ours");
        if (!readOnly.empty())
            writeLogOfOurs(file);
        const fs::path locked = file.string() + readOnly;
        fs::permissions(locked, fs::perms::owner_read);
        {
            // Root writes any file.
            const parlane::testing::WithoutFileAccessOverride asTheUser;
            if (const int probe = ::open(locked.c_str(), O_WRONLY | O_CLOEXEC); probe >= 0) {
                ::close(probe);
                GTEST_SKIP() << "this thread can still write a read-only file";
            }
            try {
                ModelContainer store(jotSchema(), file);
                ADD_FAILURE() << "opened read-only";
            } catch (const StoreError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "attempt to write a readonly database (" + locked.string() +
                              ": Permission denied) (SQLite error 8)");
                EXPECT_FALSE(e.fileIsUnusable());
            }
        }
        if (readOnly.empty()) {
            EXPECT_FALSE(fs::exists(file.string() + "-wal"));
            EXPECT_FALSE(fs::exists(file.string() + "-shm"));
        }
        EXPECT_EQ(parlane::testing::modeOf(locked), 0400);

        fs::permissions(locked, fs::perms(0600));
        saveJot(file, "again", sidesAreTheUsersToWrite(file));
        ModelContainer store(jotSchema(), file);
        EXPECT_EQ(store.mainContext().fetchCount<Jot>(), 2);
    }
}
