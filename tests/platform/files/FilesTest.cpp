/*
 * Tests the platform file layer: Library, UserFolders and Resources are worked out only from an
 * environment passed in; FileDescriptor owns one descriptor and marks descriptors close-on-exec;
 * and the FileOps functions move, replace, write atomically, size folders and read with a bound.
 * Files of ours are reached only as regular files of the user's own with no link at the last name,
 * are opened without waiting on FIFOs, and are made owner-only whatever the umask.
 */
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileOps.h"
#include "platform/files/Folders.h"
#include "platform/files/Resources.h"
#include "platform/files/UserFolders.h"
#include "platform/files/MappedFile.h"
#include "platform/files/ReadableFile.h"

#include "platform/log/LogCapture.h"
#include "support/EndsOnItsOwn.h"
#include "support/Fifo.h"
#include "support/FileModes.h"
#include "support/FileFixture.h"
#include "support/NotOurFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <tuple>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
using parlane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

} // namespace

TEST(Folders, LibraryComesFromEnvironmentOrXdg)
{
    // The root is PARLANE_LIBRARY_DIR, else XDG_DATA_HOME/parlane, else HOME/.local/share/parlane;
    // the other folders hang off the root.
    const Library given = Library::fromEnvironment(
        {{"PARLANE_LIBRARY_DIR", "/some/library"}, {"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/someone"}});
    EXPECT_EQ(given.root, fs::path("/some/library"));
    EXPECT_EQ(given.applicationSupport(), fs::path("/some/library/Application Support"));
    EXPECT_EQ(given.preferences(), fs::path("/some/library/Preferences"));
    // Only logs adds a Parlane folder of its own under Logs.
    EXPECT_EQ(given.logs(), fs::path("/some/library/Logs/Parlane"));

    // An empty value counts as none.
    const struct {
        Environment environment;
        fs::path root;
    } cases[] = {
        {{{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/someone"}}, "/xdg/data/parlane"},
        {{{"PARLANE_LIBRARY_DIR", ""}, {"XDG_DATA_HOME", "/xdg/data"}}, "/xdg/data/parlane"},
        {{{"PARLANE_LIBRARY_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/home/someone"}},
         "/home/someone/.local/share/parlane"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Library::fromEnvironment(c.environment).root, c.root) << c.root;
}

TEST(Folders, TheUsersFoldersComeFromTheEnvironmentGiven)
{
    // Whatever the process's own environment says: only the one handed in counts.
    ScopedEnv home("HOME", "/elsewhere");
    // The process's own variables point at /elsewhere, so any of them leaking into a result would
    // show in the comparisons below.
    ScopedEnv configuration("XDG_CONFIG_HOME", "/elsewhere/config");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/elsewhere/run");
    // The data folders used when XDG_DATA_DIRS is unset or empty and no absolute XDG_DATA_HOME is
    // given: HOME's .local/share, then /usr/local/share and /usr/share.
    const std::vector<fs::path> standardData{"/home/someone/.local/share", "/usr/local/share", "/usr/share"};
    const struct {
        Environment environment;
        UserFolders folders;
    } cases[] = {
        {{{"HOME", "/home/someone"}, {"XDG_CONFIG_HOME", "/xdg/config"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         {"/home/someone", "/xdg/config", "/run/user/1000", standardData}},
        {{{"HOME", "/home/someone"}}, {"/home/someone", "/home/someone/.config", std::nullopt, standardData}},
        // Empty values count as none; a relative folder is passed over.
        {{{"HOME", "/home/someone"}, {"XDG_CONFIG_HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"XDG_DATA_DIRS", ""}},
         {"/home/someone", "/home/someone/.config", std::nullopt, standardData}},
        {{{"HOME", "/home/someone"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}},
         {"/home/someone", "/home/someone/.config", std::nullopt, standardData}},
        {{{"HOME", "/home/someone"},
          {"XDG_DATA_HOME", "/xdg/data"},
          {"XDG_DATA_DIRS", "/opt/share:relative:/usr/share"},
          {"AT_SPI_BUS_ADDRESS", "unix:path=/run/a11y"}},
         {"/home/someone", "/home/someone/.config", std::nullopt, {"/xdg/data", "/opt/share", "/usr/share"},
          "unix:path=/run/a11y"}},
    };
    // The last case keeps only the absolute XDG_DATA_DIRS entries after the data home, and passes
    // AT_SPI_BUS_ADDRESS through as given.
    for (const auto& c : cases)
        EXPECT_EQ(UserFolders::fromEnvironment(c.environment), c.folders) << c.folders.configuration;

    // No HOME: the password database's home folder.
    const UserFolders unset = UserFolders::fromEnvironment({});
    // Without HOME the home is absolute and not the process's /elsewhere, and the Library falls
    // back to that same home.
    EXPECT_TRUE(unset.home.is_absolute()) << unset.home;
    EXPECT_NE(unset.home, fs::path("/elsewhere"));
    EXPECT_EQ(Library::fromEnvironment({}).root, unset.home / ".local/share/parlane");
}

TEST(Folders, ResourcesComeFromEnvironmentOrBesideTheProgram)
{
    TempDir build;
    fs::create_directory(build / "resources");
    const fs::path installed = "/opt/parlane/bin";
    const struct {
        Environment environment;
        fs::path program;
        fs::path root;
    } cases[] = {
        {{{"PARLANE_RESOURCE_DIR", "/given"}}, build.path(), "/given"},
        // An empty value counts as none.
        {{{"PARLANE_RESOURCE_DIR", ""}}, build.path(), build / "resources"},
        {{}, installed, "/opt/parlane/share/quorvale.Parlane"},
    };
    // An empty PARLANE_RESOURCE_DIR is passed over, so the resources folder made inside the build
    // folder is chosen; the installed case is looked for under share, one level above bin.
    for (const auto& c : cases)
        EXPECT_EQ(Resources::fromEnvironment(c.environment, c.program).root, c.root) << c.root;
    EXPECT_EQ(Resources{"/r"}.sounds(), fs::path("/r/sounds"));
}

TEST(FileDescriptor, ClosesWhatItHoldsOnceAndNothingElse)
{
    // F_GETFD fails with -1 on a number that is not open, so this tells closed from open without
    // changing anything.
    const auto isOpen = [](int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; };
    const auto openNull = [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); };
    const int a = openNull();
    const int b = openNull();
    const int c = openNull();
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
    {
        EXPECT_FALSE(FileDescriptor(-1)) << "a failed open is held as none";

        FileDescriptor first(a);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.get(), -1);
        EXPECT_EQ(second.get(), a);

        FileDescriptor third(b);
        // Move assignment closes b, which third held, and takes a from second.
        third = std::move(second);
        EXPECT_FALSE(isOpen(b)) << "the one assigned over is closed";
        EXPECT_TRUE(isOpen(a));
        EXPECT_EQ(third.get(), a);
        EXPECT_FALSE(second);

        third.reset(c);
        EXPECT_FALSE(isOpen(a)) << "reset closes the one held";
        EXPECT_EQ(third.get(), c);

        // release hands the number back without closing it, so the later reset has nothing to
        // close and c stays open.
        const int released = third.release();
        EXPECT_EQ(released, c);
        EXPECT_FALSE(third);
        third.reset();
        EXPECT_TRUE(isOpen(c)) << "a released descriptor is the caller's";

        // Files opened at the numbers closed above: an owner that closed a number twice would close them.
        ASSERT_EQ(::dup2(c, a), a);
        ASSERT_EQ(::dup2(c, b), b);
    }
    // All three numbers are open after the owners are gone, so no owner closed a number it had
    // moved, reset or released.
    for (const int descriptor : {a, b, c})
        EXPECT_TRUE(isOpen(descriptor)) << descriptor;
    for (const int descriptor : {a, b, c})
        ::close(descriptor);
}

// A program we start holds no file of ours: a copy of a descriptor is close-on-exec, and before a program's exec every
// descriptor is made so, one a library left without it too; the standard streams are passed on as they are.
TEST(FileDescriptor, CopiesAndEveryDescriptorBeforeAProgramStartsAreCloseOnExec)
{
    const auto flagsOf = [](int descriptor) { return ::fcntl(descriptor, F_GETFD); };
    const FileDescriptor original(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const auto copy = FileDescriptor::duplicate(original.get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original.get());
    EXPECT_EQ(flagsOf(copy.get()) & FD_CLOEXEC, FD_CLOEXEC);

    int ends[2];
    // pipe makes ends without FD_CLOEXEC, as the next check asserts, so closeAllOnExec has
    // something to set.
    ASSERT_EQ(::pipe(ends), 0);
    const FileDescriptor reading(ends[0]), writing(ends[1]);
    ASSERT_EQ(flagsOf(reading.get()) & FD_CLOEXEC, 0);
    // The flags of 0, 1 and 2 are recorded first so the loop below can show closeAllOnExec left
    // them unchanged.
    const int streams[] = {flagsOf(0), flagsOf(1), flagsOf(2)};
    FileDescriptor::closeAllOnExec();
    EXPECT_EQ(flagsOf(reading.get()) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(flagsOf(writing.get()) & FD_CLOEXEC, FD_CLOEXEC);
    for (int stream = 0; stream <= 2; ++stream)
        EXPECT_EQ(flagsOf(stream), streams[stream]) << stream;
}

TEST(FileOps, MoveNeverOverwrites)
{
    TempDir dir;
    writeFile(dir / "a.txt", "first");
    writeFile(dir / "b.txt", "second");
    // The existing b.txt is kept and the error is file_exists; the same holds for a folder moved
    // onto a folder.
    EXPECT_EQ(moveItem(dir / "a.txt", dir / "b.txt"), std::errc::file_exists);
    EXPECT_EQ(readFile(dir / "a.txt"), "first");
    EXPECT_EQ(readFile(dir / "b.txt"), "second");

    writeFile(dir / "folder/inner/x.bin", "xyz");
    fs::create_directories(dir / "taken");
    EXPECT_EQ(moveItem(dir / "folder", dir / "taken"), std::errc::file_exists);
    EXPECT_TRUE(fs::exists(dir / "folder/inner/x.bin"));

    // Success returns an empty error code, hence EXPECT_FALSE.
    EXPECT_FALSE(moveItem(dir / "folder", dir / "moved"));
    EXPECT_EQ(readFile(dir / "moved/inner/x.bin"), "xyz");
    EXPECT_FALSE(fs::exists(dir / "folder"));
    EXPECT_EQ(moveItem(dir / "missing", dir / "elsewhere"), std::errc::no_such_file_or_directory);
}

TEST(FileOps, MoveAcrossFileSystemsCopiesThenRemovesSource)
{
    // /dev/shm is a different file system from the temporary folder on most machines.
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec))
        GTEST_SKIP() << "no /dev/shm";
    TempDir dir;
    // The name is built from the temporary folder's own name, so source lives on /dev/shm apart
    // from the destination.
    fs::path source = fs::path("/dev/shm") / ("parlane-move-" + dir.path().filename().string());
    writeFile(source / "sub/.hidden", "hidden");
    writeFile(source / "top.bin", std::string(10000, 'x'));
    // The hidden file in a subfolder and the 10,000-byte file must both arrive, and the source
    // must be gone.
    ASSERT_FALSE(moveItem(source, dir / "moved"));
    EXPECT_EQ(readFile(dir / "moved/sub/.hidden"), "hidden");
    EXPECT_EQ(fs::file_size(dir / "moved/top.bin"), 10000u);
    EXPECT_FALSE(fs::exists(source));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "moved"); // no staging copy left behind
}

TEST(FileOps, AtomicWriteReplacesWholeFile)
{
    TempDir dir;
    fs::path file = dir / "prefs.plist";
    writeFileAtomically(file, "old");
    writeFileAtomically(file, std::string(100000, 'n'));
    // The second write replaced the first whole; a single entry in the folder shows no temporary
    // file was left.
    EXPECT_EQ(readFile(file)->size(), 100000u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // A missing parent folder throws rather than being created.
    EXPECT_THROW(writeFileAtomically(dir / "no/such/folder/file", "x"), fs::filesystem_error);
    // An absent file reads as an empty result, not an exception.
    EXPECT_FALSE(readFile(dir / "absent"));
}

TEST(FileOps, ReplaceLeavesOnlyTheNewFileInPlace)
{
    TempDir dir;
    const fs::path target = dir / "take.wav";
    const fs::path fresh = dir / "take.trimming.wav";
    writeFile(target, "recorded");
    writeFile(fresh, "trimmed");
    // fresh takes target's place and its own name is gone.
    replaceFile(fresh, target);
    EXPECT_EQ(readFile(target), "trimmed");
    EXPECT_FALSE(somethingAt(fresh));
    // Nothing to replace: the file is only renamed.
    replaceFile(target, dir / "moved.wav");
    EXPECT_EQ(readFile(dir / "moved.wav"), "trimmed");
    // After both calls only moved.wav remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_THROW(replaceFile(dir / "absent", target), fs::filesystem_error);
}

TEST(FileOps, FolderSizeSkipsExcludedSubtreeAndCountsHiddenFiles)
{
    TempDir dir;
    fs::path models = dir / "Models";
    writeFile(models / "a.gguf", std::string(10000, 'a'));
    writeFile(models / ".hidden", std::string(5000, 'h'));
    writeFile(models / "deep/b.bin", std::string(3000, 'b'));
    writeFile(models / ".staging/partial", std::string(50000, 's'));
    fs::create_symlink(models / "a.gguf", models / "link");

    std::int64_t all = folderSize(models);
    std::int64_t without = folderSize(models, models / ".staging");
    std::int64_t staging = folderSize(models / ".staging");
    // Outside .staging there are 10,000 + 5,000 + 3,000 = 18,000 bytes of file content; EXPECT_GE
    // leaves room for anything more folderSize counts.
    EXPECT_GE(without, 18000);
    EXPECT_GE(staging, 50000);
    // Excluding .staging takes away exactly its own size, so the three sums agree.
    EXPECT_EQ(all, without + staging);
    // deep/.. returns to Models, so the exclusion is still matched.
    EXPECT_EQ(folderSize(models, models / "deep" / ".." / ".staging"), without);
    // A missing folder has size 0, while itemSize on a missing path gives an empty result.
    EXPECT_EQ(folderSize(dir / "missing"), 0);
    EXPECT_EQ(itemSize(models / "a.gguf"), 10000);
    EXPECT_FALSE(itemSize(dir / "missing"));
}

TEST(FileOps, PlainFileNames)
{
    // A plain name is one non-empty component other than . and .., with no slash; a leading dot or
    // a space is allowed.
    for (const char* good : {"model.gguf", ".staging", "a b"})
        EXPECT_TRUE(isPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs"})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(FileOps, ReadersAndWritersRefuseWhatIsNoRegularFileWithoutWaitingOnIt)
{
    TempDir dir;
    writeFile(dir / "file", "bytes");
    parlane::testing::makeFifo(dir / "fifo");
    fs::create_directories(dir / "folder");
    struct Case {
        const char* name;
        std::error_code error;
    } cases[] = {
        {"file", {}},
        {"fifo", ReadableFile::notARegularFile()},
        {"folder", std::make_error_code(std::errc::is_a_directory)},
        {"absent", std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        // returnsWithoutWaitingOn yields nothing if the body blocks, which an open of the FIFO for
        // reading or writing could.
        const auto read = parlane::testing::returnsWithoutWaitingOn(path, [path] {
            std::error_code error;
            // With create = false a missing path is not made and reports
            // no_such_file_or_directory, as the read does.
            const auto writable = ReadableFile::openForWriting(path, {.create = false}, error);
            EXPECT_EQ(writable.has_value(), !error);
            // Kept because the next open reuses error; both opens must fail the same way.
            const std::error_code writeError = error;
            const auto opened = ReadableFile::open(path, error);
            EXPECT_EQ(opened.has_value(), !error);
            EXPECT_EQ(writeError, error);
            const auto bytes = readFile(path, error);
            std::string mapped;
            try {
                // The mapping's first five bytes, which are the whole file "bytes"; a refused map
                // gives its message instead.
                mapped = std::string(reinterpret_cast<const char*>(MappedFile::open(path).bytes().data()), 5);
            } catch (const MappedFileError& refused) {
                mapped = refused.what();
            }
            // The size is -1 when the open failed.
            return std::tuple(opened ? opened->size() : -1, bytes, error, mapped);
        });
        ASSERT_TRUE(read) << "waited on it";
        const auto& [size, bytes, error, mapped] = *read;
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            EXPECT_EQ(size, 5);
            EXPECT_EQ(bytes, "bytes");
            EXPECT_EQ(mapped, "bytes");
        } else {
            EXPECT_FALSE(bytes);
            // The mapped-file error names the file and carries the same error's message.
            EXPECT_EQ(mapped, "Cannot open \"" + std::string(c.name) + "\": " + c.error.message());
        }
    }
    EXPECT_EQ(ReadableFile::notARegularFile().message(), "not a regular file");
}

TEST(FileOps, OurFilesAreNeverReachedThroughALink)
{
    using parlane::testing::modeOf;
    TempDir dir;
    writeFile(dir / "elsewhere", "theirs");
    fs::permissions(dir / "elsewhere", fs::perms(0644));
    parlane::testing::makeFifo(dir / "fifo");
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"a link to a file", dir / "elsewhere"},
        {"a dangling link", dir / "unmounted/drive/file"},
        {"a dangling link into this folder", dir / "absent"},
        {"a link to a FIFO", dir / "fifo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = dir / "ours";
        // The link is made at the same name for every case, so the previous one is removed first.
        fs::remove(link);
        fs::create_symlink(c.target, link);
        for (const ReadableFile::WriteAccess access :
             {ReadableFile::WriteAccess{}, ReadableFile::WriteAccess{.create = true, .append = true},
              ReadableFile::WriteAccess{.create = false}, ReadableFile::WriteAccess{.truncate = true}}) {
            // Each open runs under endsOnItsOwn, so a write open that followed the link to the
            // FIFO and waited would fail the assertion below.
            const auto error = parlane::testing::endsOnItsOwn([link, access] {
                std::error_code error;
                // created starts true, so a call that failed to set it false would be caught.
                bool created = true;
                const bool opened = ReadableFile::openForWriting(link, access, error, &created).has_value();
                EXPECT_FALSE(opened);
                EXPECT_FALSE(created);
                return error;
            });
            ASSERT_TRUE(error) << "the open never ended";
            EXPECT_EQ(*error, ReadableFile::symbolicLink());
        }
        std::error_code error;
        // With Links::refuse the read side refuses the link with the same error.
        EXPECT_FALSE(ReadableFile::open(link, error, ReadableFile::Links::refuse));
        EXPECT_EQ(error, ReadableFile::symbolicLink());
        // keepPrivate also declines a link and leaves it as it was.
        EXPECT_FALSE(keepPrivate(link));
        EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink) << "the link stays as it was";
    }
    // Across every case the link targets kept their bytes and mode, and no dangling target or its
    // folder was created.
    EXPECT_EQ(readFile(dir / "elsewhere"), "theirs");
    EXPECT_EQ(modeOf(dir / "elsewhere"), 0644);
    EXPECT_FALSE(somethingAt(dir / "unmounted"));
    EXPECT_FALSE(somethingAt(dir / "absent"));
    // isRefusedKind groups the link and not-a-regular-file errors, but not is_a_directory.
    EXPECT_TRUE(ReadableFile::isRefusedKind(ReadableFile::symbolicLink()));
    EXPECT_TRUE(ReadableFile::isRefusedKind(ReadableFile::notARegularFile()));
    EXPECT_FALSE(ReadableFile::isRefusedKind(std::make_error_code(std::errc::is_a_directory)));
    EXPECT_EQ(ReadableFile::symbolicLink().message(), "a symbolic link, which is not followed");

    // What others hand us to read may be reached through a link; links in the folders above ours always are.
    fs::create_symlink(dir / "elsewhere", dir / "handed");
    std::error_code error;
    // Without Links::refuse a link at the last name is followed, here to the six bytes of
    // "theirs".
    const auto followed = ReadableFile::open(dir / "handed", error);
    ASSERT_TRUE(followed) << error.message();
    EXPECT_EQ(followed->size(), 6);
    fs::create_directory_symlink(dir.path(), dir / "folder");
    // A link among the parent folders is followed even for writing; only the last name is checked.
    EXPECT_TRUE(ReadableFile::openForWriting(dir / "folder/elsewhere", {}, error)) << error.message();
}

TEST(FileOps, OurFilesAreNeverAnotherUsersNorASecondNameOfOne)
{
    using parlane::testing::NotOurFile;
    TempDir dir;
    const fs::path ours = dir / "ours";
    // For each kind NotOurFile can make, every write access is refused with that kind's reason and
    // nothing is created.
    for (const auto kind : NotOurFile::kKinds) {
        const NotOurFile file(kind, ours);
        if (!file.made())
            GTEST_SKIP() << NotOurFile::skipReason();
        SCOPED_TRACE(file.name());
        for (const ReadableFile::WriteAccess access :
             {ReadableFile::WriteAccess{}, ReadableFile::WriteAccess{.create = true, .append = true},
              ReadableFile::WriteAccess{.truncate = true}}) {
            std::error_code error;
            bool created = true;
            EXPECT_FALSE(ReadableFile::openForWriting(ours, access, error, &created));
            EXPECT_FALSE(created);
            EXPECT_EQ(error.message(), file.reason());
            EXPECT_TRUE(ReadableFile::isRefusedKind(error));
        }
        std::error_code error;
        EXPECT_FALSE(ReadableFile::open(ours, error, ReadableFile::Links::refuse));
        EXPECT_EQ(error.message(), file.reason());
        // keepPrivate declines as well, and the file is left as NotOurFile made it.
        EXPECT_FALSE(keepPrivate(ours));
        file.expectUntouched();
        // What others hand us to read is theirs to share.
        EXPECT_EQ(readFile(ours), "theirs\n");
    }
}

TEST(FileOps, ReadFileRefusesWhatIsOverItsBound)
{
    TempDir dir;
    writeFile(dir / "f", std::string(1000, 'x'));
    std::error_code error;
    // The bound is inclusive: 1,000 bytes pass with a bound of 1,000 and fail with 999 as
    // file_too_large.
    EXPECT_EQ(readFile(dir / "f", error, 1000)->size(), 1000u);
    EXPECT_FALSE(error);
    EXPECT_FALSE(readFile(dir / "f", error, 999));
    EXPECT_EQ(error, std::errc::file_too_large);
}

TEST(FileOps, WhatWeMakeIsTheUsersAloneWhateverTheUmask)
{
    using parlane::testing::modeOf;
    // Under umask 022 a folder requested as 0777 would come out 0755 and a file requested as 0666
    // would come out 0644, so the modes below show the umask is not what sets them.
    parlane::testing::ScopedUmask loose(022);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755)); // a folder the user chose, shared on purpose

    // Each folder made along the path gets 0700; a trailing slash is accepted and success returns
    // an empty error.
    EXPECT_FALSE(createPrivateDirectories(dir / "a/b/c/"));
    for (const char* made : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(modeOf(dir / made), 0700) << made;
    EXPECT_EQ(modeOf(dir.path()), 0755) << "a folder that was there keeps its mode";
    writeFile(dir / "file", "x");
    EXPECT_EQ(createPrivateDirectories(dir / "file/below"), std::errc::not_a_directory);

    writeFileAtomically(dir / "new", "x");
    EXPECT_EQ(modeOf(dir / "new"), 0600);
    fs::permissions(dir / "file", fs::perms(0644));
    writeFileAtomically(dir / "file", "y");
    EXPECT_EQ(modeOf(dir / "file"), 0600) << "what was at the name before lends the new file nothing";

    std::error_code error;
    bool created = false;
    // created reports whether this call made the file; a second open, truncating the existing
    // file, reports false.
    EXPECT_TRUE(ReadableFile::openForWriting(dir / "made", {}, error, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(modeOf(dir / "made"), 0600);
    EXPECT_TRUE(ReadableFile::openForWriting(dir / "made", {.truncate = true}, error, &created));
    EXPECT_FALSE(created);

    parlane::platform::LogCapture log;
    fs::permissions(dir / "file", fs::perms(0644));
    // keepPrivate narrows 0644 to 0600, logs the old and new modes, and returns true only when it
    // changed something; a second call and a folder both give false.
    EXPECT_TRUE(keepPrivate(dir / "file"));
    EXPECT_EQ(modeOf(dir / "file"), 0600);
    EXPECT_TRUE(log.contains((dir / "file").string() + " could be read by other users (mode 0644); it is now 0600"));
    EXPECT_FALSE(keepPrivate(dir / "file")) << "nothing more to take away";
    EXPECT_FALSE(keepPrivate(dir / "a")) << "folders are not its business";
}
