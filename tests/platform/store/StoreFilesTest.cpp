// Each file SQLite opens for a store (the store, its "-wal", "-shm" and journal) is one of ours when SQLite opens
// it: another user who may write the store's folder gets nothing of ours through a file left at one of its names.
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include "support/AnotherUser.h"
#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/NotOurFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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

class StoreSideFile : public ::testing::TestWithParam<std::tuple<const char*, Planted>> {};

std::string sideFileCaseName(const ::testing::TestParamInfo<StoreSideFile::ParamType>& info)
{
    static const char* const kinds[] = {"link", "secondName", "anotherUsers"};
    return std::string(std::get<0>(info.param) + 1) + "_" + kinds[int(std::get<1>(info.param))];
}

} // namespace

// What another user leaves at a side file's name makes the store not ours, to be moved aside as one; SQLite never
// writes through it.
TEST_P(StoreSideFile, NotOursMakesTheStoreNotOursAndIsNeverWritten)
{
    const auto [suffix, planted] = GetParam();
    TempDir dir;
    const auto file = dir / "default.store";
    saveJot(file, "ours");
    const fs::path side = file.string() + suffix;
    std::optional<NotOurFile> theirs;
    std::string reason = "a symbolic link, which is not followed";
    if (planted == Planted::symbolicLink) {
        parlane::testing::writeFile(dir / "elsewhere", "theirs\n");
        fs::permissions(dir / "elsewhere", fs::perms(0644));
        fs::create_symlink(dir / "elsewhere", side);
    } else {
        theirs.emplace(planted == Planted::secondName ? NotOurFile::Kind::secondName : NotOurFile::Kind::anotherUsers,
                       side);
        if (!theirs->made())
            GTEST_SKIP() << NotOurFile::skipReason();
        reason = theirs->reason();
    }
    try {
        ModelContainer store(jotSchema(), file);
        ADD_FAILURE() << "opened with a side file that is not ours";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "file is not a database (" + side.string() + ": " + reason + ") (SQLite error 26)");
        EXPECT_TRUE(e.fileIsUnusable()) << "not moved aside at start-up, so every start would run in memory";
    }
    if (theirs) {
        theirs->expectUntouched();
    } else {
        EXPECT_TRUE(fs::is_symlink(side));
        EXPECT_EQ(parlane::testing::readFile(dir / "elsewhere"), "theirs\n");
        EXPECT_EQ(parlane::testing::modeOf(dir / "elsewhere"), 0644);
    }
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
