#pragma once
// A file at one of our places that is not ours: a second name (a hard link) of a file of the user's elsewhere, or
// a file another user left there open to all. Either must come through a start as it was: content, mode, owner.

#include "support/AnotherUser.h"
#include "support/FileFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace parlane::testing {

class NotOurFile {
public:
    enum class Kind { secondName, anotherUsers };
    static constexpr Kind kKinds[] = {Kind::secondName, Kind::anotherUsers};

    // Nothing is made when this process cannot play another user (see skipReason()).
    NotOurFile(Kind kind, std::filesystem::path place, std::string content = "theirs\n")
        : kind_(kind), place_(std::move(place)),
          theirs_(kind == Kind::secondName ? std::filesystem::path(place_.string() + ".theirs") : place_),
          content_(std::move(content))
    {
        std::filesystem::remove(place_);
        if (!made())
            return;
        writeFile(theirs_, content_);
        ::chmod(theirs_.c_str(), mode());
        if (kind_ == Kind::secondName)
            std::filesystem::create_hard_link(theirs_, place_);
        else
            EXPECT_TRUE(AnotherUser::get()->giveAway(theirs_));
    }

    bool made() const { return kind_ == Kind::secondName || AnotherUser::get(); }
    static const char* skipReason() { return AnotherUser::skipReason(); }
    const char* name() const { return kind_ == Kind::secondName ? "a second name" : "another user's file"; }
    // Why the file is refused, as the open says it.
    std::string reason() const
    {
        return kind_ == Kind::secondName ? "a file with more than one link, which is not used"
                                         : "another user's file, which is not used";
    }

    // The other name (or the file itself, at `movedTo` when it was moved aside) as it was left.
    void expectUntouched(const std::filesystem::path& movedTo = {}) const
    {
        SCOPED_TRACE(name());
        const auto& file = kind_ == Kind::anotherUsers && !movedTo.empty() ? movedTo : theirs_;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(readFile(file), content_);
        EXPECT_EQ(info.st_mode & 07777, mode());
        EXPECT_EQ(info.st_uid, kind_ == Kind::secondName ? ::geteuid() : AnotherUser::get()->uid());
    }

private:
    mode_t mode() const { return kind_ == Kind::secondName ? 0644 : 0666; }

    Kind kind_;
    std::filesystem::path place_;
    std::filesystem::path theirs_;
    std::string content_;
};

} // namespace parlane::testing
