// The partial file of a download: opened only when it is ours, and the download's threads may fail to start.
#include "DownloadServiceFixture.h"

#include "platform/files/FileOps.h"
#include "platform/files/ReadableFile.h"
#include "support/ChildTest.h"
#include "support/FileFixture.h"
#include "support/FileModes.h"
#include "support/NotOurFile.h"
#include "support/ThreadLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

using namespace parlane;
namespace fs = std::filesystem;
using parlane::testing::failureText;
using parlane::testing::NotOurFile;
using parlane::testing::readFile;

namespace {

class PartialDownload : public parlane::testing::DownloadServiceFixture {
protected:
    fs::path partial() const { return dir / "Library/Parlane/Models/.staging/.partial/tiny-q4.gguf"; }
};

using DownloadChild = PartialDownload;

// Something at the partial file's place that is not ours; what it leads to must come through as it was.
class Planted {
public:
    enum class Kind { link, secondName, anotherUsers };

    Planted(Kind kind, const fs::path& place, const fs::path& outside) : place_(place), outside_(outside)
    {
        fs::create_directories(place.parent_path());
        if (kind != Kind::link) {
            theirs_.emplace(kind == Kind::secondName ? NotOurFile::Kind::secondName : NotOurFile::Kind::anotherUsers,
                            place);
            return;
        }
        parlane::testing::writeFile(outside, "theirs\n");
        fs::permissions(outside, fs::perms(0644));
        fs::create_symlink(outside, place);
    }

    bool made() const { return !theirs_ || theirs_->made(); }
    std::string reason() const
    {
        return theirs_ ? theirs_->reason() : platform::ReadableFile::symbolicLink().message();
    }
    void expectUntouched() const
    {
        if (theirs_) {
            theirs_->expectUntouched();
            return;
        }
        EXPECT_EQ(readFile(outside_), "theirs\n");
        EXPECT_EQ(parlane::testing::modeOf(outside_), 0644);
        EXPECT_EQ(fs::read_symlink(place_), outside_) << "the link is left as it was";
    }

private:
    fs::path place_;
    fs::path outside_;
    std::optional<NotOurFile> theirs_;
};

// Descriptors this process holds open on `file`.
int openDescriptorsOf(const fs::path& file)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        const auto target = fs::read_symlink(entry.path(), gone).string();
        count += !gone && target.starts_with(file.string());
    }
    return count;
}

} // namespace

TEST_F(PartialDownload, WhatIsNotOursAtThePartialFilesPlaceFailsTheDownloadAndIsLeftAsItIs)
{
    const std::pair<Planted::Kind, std::string> kinds[] = {{Planted::Kind::link, "a link"},
                                                           {Planted::Kind::secondName, "a second name"},
                                                           {Planted::Kind::anotherUsers, "another user's file"}};
    for (const auto& [kind, name] : kinds) {
        // A new download empties the file it opens; a resumed one appends to the bytes it kept.
        for (const bool resumed : {false, true}) {
            SCOPED_TRACE(name + (resumed ? ", resumed" : ", new"));
            if (resumed) {
                dropNext = true;
                download(model());
                ASSERT_TRUE(service->resumeData("tiny-q4.gguf"));
            }
            fs::remove(partial());
            const Planted planted(kind, partial(), dir / "outside.gguf");
            if (!planted.made())
                GTEST_SKIP() << NotOurFile::skipReason();

            const auto events = download(model());

            ASSERT_TRUE(failureText(events)) << "the download did not fail";
            EXPECT_NE(failureText(events)->find("cannot open the partial download: " + planted.reason()),
                      std::string::npos)
                << *failureText(events);
            planted.expectUntouched();
            EXPECT_FALSE(platform::somethingAt(installed()));
            EXPECT_FALSE(platform::somethingAt(staged()));
            EXPECT_EQ(service->resumeData("tiny-q4.gguf"), std::nullopt);
            // Once it is gone, the next download makes a file of its own there.
            fs::remove(partial());
            fs::remove(partial().string() + ".theirs");
            const auto next = download(model());
            ASSERT_FALSE(next.empty());
            EXPECT_TRUE(std::holds_alternative<DownloadFinished>(next.back())) << failureText(next).value_or("");
            EXPECT_EQ(readFile(installed()), body);
            fs::remove(installed());
        }
    }
}

// Run by the next test as a process of its own, whose address space it may limit.
TEST_F(DownloadChild, DISABLED_MeetsAThreadLimit)
{
    // The server starts its threads for its first answer.
    const auto before = download(model());
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(std::holds_alternative<DownloadFinished>(before.back())) << failureText(before).value_or("");
    fs::remove(installed());

    // No thread can start: the transfer's own; one: then not its writer; two: then not its hasher.
    for (const std::size_t threads : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s) can start");
        service = std::make_unique<ModelDownloadService>(registry, steadyClock);
        std::vector<DownloadEvent> events;
        {
            parlane::testing::ThreadLimit limit;
            limit.allow(threads);
            events = download(model());
        }
        service.reset(); // joins the transfer's thread

        EXPECT_EQ(failureText(events), "cannot start a thread for the download: Resource temporarily unavailable");
        EXPECT_FALSE(platform::somethingAt(installed()));
        EXPECT_FALSE(platform::somethingAt(staged()));
        EXPECT_FALSE(platform::somethingAt(partial()));
        EXPECT_EQ(openDescriptorsOf(partial()), 0);
    }
    service = std::make_unique<ModelDownloadService>(registry, steadyClock);
    const auto events = download(model());
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(events.back())) << failureText(events).value_or("");
    EXPECT_EQ(readFile(installed()), body);
    std::cout << "ended" << std::endl;
}

// A download that meets a thread limit fails with its reason, leaves nothing, and the process goes on.
TEST(PartialDownloadThreads, AThreadTheSystemCannotGiveFailsTheDownloadAndTheProcessGoesOn)
{
    parlane::testing::ChildTest child("DownloadChild.DISABLED_MeetsAThreadLimit", {});
    EXPECT_FALSE(child.waitFor("ended", int(parlane::testing::waitLimit.count() * 1000)).empty()) << child.output();
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
    EXPECT_TRUE(child.endsWithSuccess()) << child.output();
}
