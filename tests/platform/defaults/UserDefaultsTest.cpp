/*
 * Exercises UserDefaults, a key/value store kept in a property-list file, and FeatureSwitch, which
 * reads a Boolean from that store or the environment. Values of each type are written, reopened
 * and compared. Files that do not parse, are too large, nest too deep, are links or not the user's
 * own go aside as d.plist.corrupt-…, while a FIFO or an unreadable file is left in place; in each
 * case the store reads empty and still takes later changes. Hand-built binary and XML property
 * lists feed the malformed cases, and corruptCopies checks that exactly one unchanged copy went
 * aside.
 */
#include "platform/defaults/FeatureSwitch.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include "platform/base/Iso8601.h"
#include "platform/files/FileOps.h"
#include "platform/log/LogCapture.h"
#include "support/Fifo.h"
#include "support/FileModes.h"
#include "support/NotOurFile.h"
#include "support/RefusingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <tuple>

using namespace parlane::platform;
using parlane::testing::ScopedEnv;
using parlane::testing::TempDir;
using parlane::testing::WithoutFileAccessOverride;
namespace fs = std::filesystem;

TEST(UserDefaults, EveryValueTypeSurvivesRestart)
{
    const TempDir library;
    const auto date = *parseIso8601("2025-03-05T14:07:31Z"); // the XML form keeps whole seconds
    const DefaultsDictionary nested{{"inner", DefaultsArray{1, "two", 3.5}}, {"flag", true}};
    {
        UserDefaults defaults("quorvale.Parlane", Library{library.path()});
        // With a Library the file is Preferences/<domain>.plist under its root.
        EXPECT_EQ(defaults.file(), library.path() / "Preferences/quorvale.Parlane.plist");
        defaults.set("parlane.bool", true);
        defaults.set("parlane.int", std::int64_t(-42));
        // 2^40 does not fit in 32 bits, so this checks that integers keep their full 64-bit value
        // through the file.
        defaults.set("parlane.big", std::int64_t(1) << 40);
        defaults.set("parlane.double", 0.125);
        // Non-ASCII letters and the characters < & > check that text is escaped and read back
        // unchanged.
        defaults.set("parlane.string", "Grüße <&>");
        defaults.set("parlane.data", DefaultsData{0, 1, 2, 255});
        defaults.set("parlane.date", date);
        defaults.set("parlane.array", DefaultsArray{"a", 2, false});
        defaults.set("parlane.dict", nested);
        // Set and then removed: the reopened store must not hold it at all.
        defaults.set("gone", 1);
        defaults.remove("gone");
    }
    // The writer's scope has ended, so this second instance knows only what it reads from the
    // file.
    UserDefaults reopened("quorvale.Parlane", Library{library.path()});
    EXPECT_TRUE(reopened.boolForKey("parlane.bool"));
    EXPECT_EQ(reopened.object("parlane.int"), DefaultsValue(-42));
    EXPECT_EQ(reopened.object("parlane.big"), DefaultsValue(std::int64_t(1) << 40));
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("parlane.double"), 0.125);
    EXPECT_EQ(reopened.object("parlane.string"), DefaultsValue("Grüße <&>"));
    EXPECT_EQ(reopened.object("parlane.data"), DefaultsValue(DefaultsData{0, 1, 2, 255}));
    EXPECT_EQ(reopened.object("parlane.date"), DefaultsValue(date));
    EXPECT_EQ(reopened.object("parlane.array"), DefaultsValue(DefaultsArray{"a", 2, false}));
    EXPECT_EQ(reopened.dictionaryForKey("parlane.dict"), nested);
    EXPECT_FALSE(reopened.object("gone"));
    EXPECT_FALSE(reopened.boolForKey("absent"));
}

TEST(UserDefaults, CorruptFileIsMovedAsideAndStoreReadsEmpty)
{
    TempDir dir;
    writeFileAtomically(dir / "d.plist", "this is not a property list");
    LogCapture capture;
    // The file holds text that is no property list: the store must open empty, move the bytes to
    // one d.plist.corrupt-… file and log exactly once.
    UserDefaults defaults("d", dir / "d.plist");
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    EXPECT_FALSE(fs::exists(dir / "d.plist"));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("d.plist.corrupt-"));
        EXPECT_EQ(readFile(entry.path()), "this is not a property list");
        ++aside;
    }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(capture.records().size(), 1u);
    defaults.set("k", 1);
    // A fresh instance reading k shows the write after the move made a new, readable file at the
    // original name.
    EXPECT_EQ(UserDefaults("d", dir / "d.plist").object("k"), DefaultsValue(1));
}

TEST(UserDefaults, ConcurrentWritersLeaveReadableFileAndSignalChanges)
{
    TempDir dir;
    UserDefaults defaults("d", dir / "d.plist");
    {
        QSignalSpy spy(&defaults, &UserDefaults::changed); // records directly: not during the threaded writes
        defaults.set("same", 1);
        // The second set stores an equal value, so the spy still counts one change.
        defaults.set("same", 1);
        EXPECT_EQ(spy.count(), 1);
    }

    std::vector<std::thread> writers;
    // Two threads each set 100 times over ten keys of their own, w0.0…w0.9 and w1.0…w1.9; the last
    // write to w1.9 is i = 99, since 99 % 10 = 9.
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 100; ++i)
                defaults.set("w" + std::to_string(t) + "." + std::to_string(i % 10), i);
        });
    for (auto& writer : writers)
        writer.join();
    // Once both threads are joined the file must parse and equal the store's own dictionary, so no
    // write left a torn file.
    auto onDisk = readPropertyListFile(dir / "d.plist");
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, defaults.dictionaryRepresentation());
    EXPECT_EQ(onDisk->at("w1.9"), DefaultsValue(99));
}

TEST(FeatureSwitch, EnvironmentThenDefaultsThenBuiltIn)
{
    TempDir dir;
    UserDefaults defaults("d", dir / "d.plist");
    // The environment value wins when it is in the on or off list, then a Boolean under
    // defaultsKey, then builtInDefault.
    FeatureSwitch prefix({.defaultsKey = "polishPrefixCache",
                          .environmentVariable = "PARLANE_TEST_PREFIX",
                          .builtInDefault = true,
                          .environmentOn = {"1"},
                          .environmentOff = {"0"}});
    // timing names only its key and variable, so with nothing set it reads false.
    FeatureSwitch timing({.defaultsKey = "polishTiming", .environmentVariable = "PARLANE_TEST_TIMING"});

    EXPECT_TRUE(prefix.isOn(defaults));
    EXPECT_FALSE(timing.isOn(defaults));
    defaults.set("polishPrefixCache", false);
    defaults.set("polishTiming", true);
    EXPECT_FALSE(prefix.isOn(defaults));
    EXPECT_TRUE(timing.isOn(defaults));
    defaults.set("polishPrefixCache", "no"); // not a Boolean: falls through to the built-in default
    EXPECT_TRUE(prefix.isOn(defaults));
    {
        ScopedEnv on("PARLANE_TEST_PREFIX", "0");
        ScopedEnv timingOff("PARLANE_TEST_TIMING", "0"); // only "1" is read for timing
        // "0" is in prefix's off list, so it beats the built-in true; for timing "0" is not
        // recognised, so the true from defaults shows through.
        EXPECT_FALSE(prefix.isOn(defaults));
        EXPECT_TRUE(timing.isOn(defaults));
        // "yes" is in neither list, so prefix falls past the non-Boolean "no" to its built-in
        // true.
        ScopedEnv other("PARLANE_TEST_PREFIX", "yes");
        EXPECT_TRUE(prefix.isOn(defaults));
    }
    EXPECT_TRUE(prefix.isOn(defaults));
}

namespace {

// A binary property list of the given encoded objects; object 0 is the top one. Offsets take 4 bytes,
// object references 2.
std::string binaryPropertyList(const std::vector<std::string>& objects)
{
    // Appends width bytes of value, most significant first: value 18 with width 4 gives 00 00 00
    // 12.
    auto bigEndian = [](std::string& out, std::uint64_t value, int width) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            out += static_cast<char>(value >> shift & 0xff);
    };
    // Objects follow the eight-byte "bplist00" header back to back; each one's offset is taken
    // before it is appended.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (auto offset : offsets)
        bigEndian(out, offset, 4);
    // The trailer is six zero bytes, one byte each for the offset width 4 and reference width 2,
    // then eight bytes each for the object count, the top object 0 and where the offset table
    // starts.
    out.append(6, '\0');
    bigEndian(out, 4, 1);
    bigEndian(out, 2, 1);
    bigEndian(out, objects.size(), 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

std::string ref(int index)
{
    // Two bytes, high then low: ref(300) is 0x01 0x2c; the deepest reference, 30,001 for 30,000
    // arrays, still fits.
    return {static_cast<char>(index >> 8), static_cast<char>(index & 0xff)};
}

// A dictionary of one key and one value, each given encoded.
std::string oneEntry(const std::string& key, const std::string& value)
{
    // Object 0 refers to 1 as key and 2 as value. With asciiKey and asciiValue the objects sit at
    // 8, 13 and 15, the offset table at 18, and the whole list is 18 + 12 + 32 = 62 bytes.
    return binaryPropertyList({"\xd1" + ref(1) + ref(2), key, value});
}

const std::string asciiKey = "\x51k";                                 // "k"
// The length is given because the literal holds NUL bytes, where the const char* constructor would
// stop.
const std::string utf16WithNul = std::string("\x63\0x\0\xe9\0\0", 7); // "xé" + U+0000, UTF-16
const std::string asciiValue = "\x52ok";                              // "ok"

// {"k": [[[…]]]}, arrays nested `depth` deep.
std::string nestedArraysBinary(int depth)
{
    std::vector<std::string> objects{"\xd1" + ref(1) + ref(2), asciiKey};
    for (int level = 0; level < depth; ++level)
        objects.push_back(level + 1 < depth ? "\xa1" + ref(3 + level) : "\xa0");
    return binaryPropertyList(objects);
}

std::string nestedArraysXml(int depth)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
    // Every array is opened before any is closed, so depth 2 gives <array><array></array></array>.
    for (int level = 0; level < depth; ++level)
        xml += "<array>";
    for (int level = 0; level < depth; ++level)
        xml += "</array>";
    return xml + "</dict></plist>";
}

int corruptCopies(const fs::path& folder, const std::string& content)
{
    int found = 0;
    // Every entry must be a corrupt copy holding content, so a count of 1 also shows nothing is
    // left at d.plist and nothing else was written.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("d.plist.corrupt-"));
        EXPECT_EQ(readFile(entry.path()), content);
        ++found;
    }
    return found;
}

} // namespace

TEST(UserDefaults, HostileFilesAreMovedAsideWithoutCrashing)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"U+0000 in a UTF-16 value", oneEntry(asciiKey, utf16WithNul)},
        {"U+0000 in a UTF-16 key", oneEntry(utf16WithNul, asciiValue)},
        {"30,000 nested arrays, binary", nestedArraysBinary(30'000)},
        {"30,000 nested arrays, XML", nestedArraysXml(30'000)},
        {"257 nested arrays", nestedArraysXml(257)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileAtomically(dir / "d.plist", c.bytes);
        LogCapture capture;
        // Each file must open as an empty store with exactly one copy of its exact bytes moved
        // aside.
        UserDefaults defaults("d", dir / "d.plist");
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        EXPECT_EQ(corruptCopies(dir.path(), c.bytes), 1);
    }
    // The sound neighbours of those files read as usual.
    auto ok = parsePropertyList(oneEntry(asciiKey, asciiValue));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->at("k"), DefaultsValue("ok"));
    EXPECT_TRUE(parsePropertyList(nestedArraysBinary(256)));
    EXPECT_TRUE(parsePropertyList(nestedArraysXml(256)));
}

TEST(UserDefaults, FileThatCannotBeOpenedIsNeverWrittenOver)
{
    TempDir dir;
    const fs::path file = dir / "d.plist";
    UserDefaults("d", file).set("kept", 1);
    const auto before = readFile(file);

    // With mode 000 the file cannot be opened, so the store must read empty and never write over
    // it.
    fs::permissions(file, fs::perms::none);
    LogCapture capture;
    std::optional<UserDefaults> refused;
    {
        WithoutFileAccessOverride noOverride;
        // If the process can open the file anyway the refusal cannot be produced; the mode is put
        // back before skipping.
        if (int fd = ::open(file.c_str(), O_RDONLY); fd >= 0) {
            ::close(fd);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            GTEST_SKIP() << "a file of mode 000 can still be read here";
        }
        refused.emplace("d", file);
        EXPECT_FALSE(refused->object("kept"));
        // The change is visible through this instance even though the file is not written.
        refused->set("new", 2);
        EXPECT_EQ(refused->object("new"), DefaultsValue(2));
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // Same bytes as before the mode change: nothing was written over the unreadable file.
    EXPECT_EQ(readFile(file), before);
    EXPECT_FALSE(capture.records().empty());

    // With the mode restored the old value is back, and the refused instance's change never
    // reached the file.
    UserDefaults later("d", file);
    EXPECT_EQ(later.object("kept"), DefaultsValue(1));
    EXPECT_FALSE(later.object("new"));

    // A missing file is simply empty, and the first write creates it.
    UserDefaults fresh("e", dir / "e.plist");
    fresh.set("k", 3);
    EXPECT_EQ(UserDefaults("e", dir / "e.plist").object("k"), DefaultsValue(3));
}

TEST(UserDefaults, FileOverTheBoundIsMovedAsideUnread)
{
    // Just under the bound and just over it: the first is read as usual.
    for (const std::int64_t length : {kMaxPropertyListFileBytes - 1024, kMaxPropertyListFileBytes}) {
        SCOPED_TRACE(length);
        TempDir dir;
        // The encoding adds the key and framing to the value's length bytes, so over is taken from
        // the actual size rather than assumed.
        const std::string bytes = serializePropertyList({{"k", DefaultsValue(std::string(std::size_t(length), 'a'))}});
        writeFileAtomically(dir / "d.plist", bytes);
        const bool over = std::int64_t(bytes.size()) > kMaxPropertyListFileBytes;
        EXPECT_EQ(readPropertyListFile(dir / "d.plist").has_value(), !over);
        LogCapture capture;
        UserDefaults defaults("d", dir / "d.plist");
        if (!over) {
            EXPECT_EQ(defaults.object("k"), DefaultsValue(std::string(std::size_t(length), 'a')));
            continue;
        }
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        EXPECT_EQ(corruptCopies(dir.path(), bytes), 1);
        // After the oversize file is moved aside, a set writes a new file that a fresh instance
        // reads.
        defaults.set("k", 1);
        EXPECT_EQ(UserDefaults("d", dir / "d.plist").object("k"), DefaultsValue(1));
    }
}

// A defaults file that is not ours is neither read nor written through: it goes aside as one that is no property
// list does, and the next write makes a file of the user's alone.
TEST(UserDefaults, AFileThatIsNotOursIsMovedAsideUnreadAndTheRewriteIsOurs)
{
    using parlane::testing::NotOurFile;
    const std::string planted = serializePropertyList({{"theirs", DefaultsValue(std::string("planted"))}});
    // An empty kind selects the case built below, a symbolic link at d.plist to a planted file
    // elsewhere; the other two come from NotOurFile.
    for (const auto kind : {std::optional<NotOurFile::Kind>(), std::optional(NotOurFile::Kind::secondName),
                            std::optional(NotOurFile::Kind::anotherUsers)}) {
        TempDir dir;
        const fs::path file = dir / "d.plist";
        const fs::path elsewhere = dir / "elsewhere";
        std::optional<NotOurFile> theirs;
        if (kind) {
            theirs.emplace(*kind, file, planted);
            // If the fixture cannot make such a file here, the test is skipped with its reason.
            if (!theirs->made())
                GTEST_SKIP() << NotOurFile::skipReason();
        } else {
            parlane::testing::writeFile(elsewhere, planted);
            // The target's mode is set so the check after the rewrite shows it was not changed
            // through the link.
            fs::permissions(elsewhere, fs::perms(0644));
            fs::create_symlink(elsewhere, file);
        }
        SCOPED_TRACE(theirs ? theirs->name() : "a symbolic link");
        LogCapture capture;
        UserDefaults defaults("d", file);
        EXPECT_FALSE(defaults.object("theirs"));
        EXPECT_TRUE(capture.contains("Defaults file d.plist is not used: " +
                                     (theirs ? theirs->reason() : "a symbolic link, which is not followed")));
        defaults.set("ours", 1);
        struct stat info {};
        // lstat does not follow a link, so it sees what now sits at d.plist: a regular file, mode
        // 0600, owned by the effective user and with a single name.
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(UserDefaults("d", file).object("ours"), DefaultsValue(1));

        std::vector<fs::path> aside;
        // Only corrupt copies are gathered, since the folder also holds the new d.plist and, in
        // the link case, elsewhere.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("d.plist.corrupt-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        if (theirs) {
            theirs->expectUntouched(aside[0]);
        } else {
            // The link itself went aside, still pointing at elsewhere, whose bytes and mode are as
            // planted.
            EXPECT_EQ(fs::read_symlink(aside[0]), elsewhere);
            EXPECT_EQ(parlane::testing::readFile(elsewhere), planted);
            EXPECT_EQ(parlane::testing::modeOf(elsewhere), 0644);
        }
    }
}

TEST(UserDefaults, FifoInPlaceOfTheFileIsRefusedAtOnceAndLeftAlone)
{
    TempDir dir;
    const fs::path file = dir / "d.plist";
    parlane::testing::makeFifo(file);
    LogCapture capture;
    // Opening a FIFO for reading blocks until a writer comes, so returnsWithoutWaitingOn yields
    // nothing if any step here waited on it.
    const auto values = parlane::testing::returnsWithoutWaitingOn(file, [file] {
        UserDefaults defaults("d", file);
        const auto before = defaults.dictionaryRepresentation();
        defaults.set("k", 1);
        // Returned are the size read at start, the value set during the run, and whether the file
        // reads as a property list.
        return std::tuple(before.size(), defaults.object("k"), readPropertyListFile(file).has_value());
    });
    ASSERT_TRUE(values) << "reading the defaults waited on the FIFO";
    const auto& [readBefore, keptForTheRun, readAsList] = *values;
    EXPECT_EQ(readBefore, 0u);
    EXPECT_EQ(keptForTheRun, DefaultsValue(1)) << "changes are kept for this run";
    EXPECT_FALSE(readAsList);
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "neither moved nor written over";
    EXPECT_FALSE(capture.records().empty());
}

TEST(UserDefaults, DatesFarFromTodayStayWhole)
{
    const TempDir library;
    // Dates from 1700 to 2261, far before and after the present, must reopen equal to the second.
    const std::vector<std::string> texts{"1700-01-01T00:00:00Z", "1901-12-13T20:45:51Z", "1932-06-01T00:00:00Z",
                                         "2000-12-31T23:59:59Z", "2070-01-01T00:00:01Z", "2150-07-04T12:30:00Z",
                                         "2261-12-31T23:59:59Z"};
    {
        UserDefaults defaults("quorvale.Parlane", Library{library.path()});
        for (std::size_t i = 0; i < texts.size(); ++i)
            defaults.set("date" + std::to_string(i), *parseIso8601(texts[i]));
    }
    UserDefaults reopened("quorvale.Parlane", Library{library.path()});
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(reopened.object("date" + std::to_string(i)), DefaultsValue(*parseIso8601(texts[i]))) << texts[i];
}
