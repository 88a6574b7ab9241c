/*
 * Checks how credits are assembled. Acknowledgement::loadAll reads a models manifest and a
 * libraries list from one folder, each on its own, and lists models before libraries.
 * requiredNotice builds a fixed-line attribution text whose disclaimer follows the licence id.
 * LicenseText::Cache serves licence texts by name: it reads each found text once, searches again
 * for a missing one, and refuses names that leave the folder and bytes that are not UTF-8. The
 * last test runs the same checks over the shipped resources, so a broken resource file fails here
 * instead of quietly dropping credits.
 */
#include "platform/files/FileOps.h"
#include "studio/screens/License.h"
#include "support/TempDir.h"
#include "studio/screens/CreditsFixture.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <thread>

namespace parlane {
namespace {

using namespace parlane::testing;
using Kind = Acknowledgement::Kind;
using nlohmann::json;

// Reduces entries to their ids, in order, so a whole load result can be compared with one vector.
std::vector<std::string> ids(const std::vector<Acknowledgement>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.id);
    return out;
}

// Splits on every newline and keeps the piece after the last one, so a trailing newline gives a
// final empty string: "a\nb\n" gives {"a", "b", ""} and "" gives {""}. The notice tests count on
// that empty last piece.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        // When no newline remains, end is npos and end - start covers at least the rest of the
        // text, so substr takes everything left.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// One loading scenario: what is written into a fresh folder, and the ids loadAll must return, in
// order.
struct LoadCase {
    const char* name;
    // Writes the resources; null leaves a file out.
    std::function<void(const std::filesystem::path&)> write;
    std::vector<std::string> expected;
};

TEST(CreditsLoading, EachResourceFailsOnItsOwnAndModelsComeFirst)
{
    // Builds a valid library record from the fixture and lets a case break one field of it.
    auto library = [](const std::string& id, const std::function<void(json&)>& change = {}) {
        json record = manifestLibrary(id);
        if (change)
            change(record);
        return record;
    };
    const std::vector<LoadCase> cases = {
        {"both missing", [](auto&) {}, {}},
        {"only libraries",
         [&](auto& dir) {
             writeLibraries(dir, {library("b"), library("a")});
         },
         {"b", "a"}},
        {"models before libraries",
         [&](auto& dir) {
             writeLibraries(dir, {library("lib")});
             writeManifest(dir, {manifestModel("m1"), manifestModel("m2")});
         },
         {"m1", "m2", "lib"}},
        {"a library without summary",
         [&](auto& dir) {
             writeManifest(dir, {manifestModel("m1")});
             // One bad record loses the whole libraries file: the valid "ok" entry is gone too,
             // while the manifest's model still loads.
             writeLibraries(dir, {library("ok"), library("bad", [](json& r) { r.erase("summary"); })});
         },
         {"m1"}},
        {"modified as a string",
         [&](auto& dir) {
             writeManifest(dir, {manifestModel("m1")});
             // A boolean given as a string is not coerced, so the libraries file is rejected.
             writeLibraries(dir, {library("bad", [](json& r) { r["attribution"]["modified"] = "true"; })});
         },
         {"m1"}},
        {"modified missing",
         [&](auto& dir) { writeLibraries(dir, {library("bad", [](json& r) { r["attribution"].erase("modified"); })}); },
         {}},
        {"a required key null",
         [&](auto& dir) { writeLibraries(dir, {library("bad", [](json& r) { r["license"]["url"] = nullptr; })}); },
         {}},
        {"optional keys null or absent, unknown keys ignored",
         [&](auto& dir) {
             writeLibraries(dir,
                            {library("a",
                                     [](json& r) {
                                         r["attribution"]["creatorURL"] = nullptr;
                                         r["attribution"]["extraTerms"] = nullptr;
                                         // A key the reader doesn't know is ignored, even when its
                                         // value has another type.
                                         r["homepage"] = 12;
                                     }),
                             library("b", [](json& r) { r["attribution"].erase("creatorURL"); })});
         },
         {"a", "b"}},
        {"no libraries key",
         [&](auto& dir) {
             writeManifest(dir, {manifestModel("m1")});
             std::filesystem::create_directories(dir);
             // A file that parses but lacks the libraries key yields no library entries, and the
             // manifest is unaffected.
             writeFile(dir / "libraries.json", R"({"items": []})");
         },
         {"m1"}},
        {"a model without attribution",
         [&](auto& dir) {
             json model = manifestModel("m1");
             // Here the manifest fails and its entries are lost; the library still loads.
             model.erase("attribution");
             writeManifest(dir, {model});
             writeLibraries(dir, {library("lib")});
         },
         {"lib"}},
        {"not JSON", [&](auto& dir) { writeFile(dir / "libraries.json", "{\"libraries\": ["); }, {}},
        {"two entries with one id stay",
         [&](auto& dir) {
             // The loader neither merges nor rejects duplicate ids; the uniqueness of shipped ids
             // is checked separately in ShippedCredits.
             writeLibraries(dir, {library("same"), library("same")});
         },
         {"same", "same"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's files out of the next.
        TempDir dir;
        c.write(dir.path());
        EXPECT_EQ(ids(Acknowledgement::loadAll(dir.path())), c.expected);
    }
}

TEST(CreditsLoading, EntriesCarryTheirRecordsAndAreReadAfreshEachTime)
{
    TempDir dir;
    json withEmptySummary = manifestLibrary("lib");
    // An empty summary must survive as an empty string, distinct from the model's absent summary
    // checked below.
    withEmptySummary["summary"] = "";
    withEmptySummary["attribution"]["creatorURL"] = nullptr;
    writeLibraries(dir.path(), {withEmptySummary});
    writeManifest(dir.path(), {manifestModel("m1")});

    auto entries = Acknowledgement::loadAll(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, Kind::model);
    EXPECT_EQ(entries[0].name, "Model m1");
    // The model fixture carries no summary, so the field has no value rather than an empty string.
    EXPECT_FALSE(entries[0].summary);
    EXPECT_EQ(entries[0].license.spdxID, "Apache-2.0");
    EXPECT_EQ(entries[1].kind, Kind::library);
    EXPECT_EQ(entries[1].name, "Library lib");
    EXPECT_EQ(entries[1].summary, std::optional<std::string>(""));
    EXPECT_FALSE(entries[1].attribution.creatorURL);
    EXPECT_EQ(entries[1].attribution.sourceURL, "https://source.test/lib");

    // A later call sees the files as they are now.
    std::filesystem::remove(dir / "manifest.json");
    // Nothing is cached between loads: with the manifest deleted, only the library remains.
    EXPECT_EQ(ids(Acknowledgement::loadAll(dir.path())), std::vector<std::string>{"lib"});

    EXPECT_EQ(Acknowledgement::toRaw(Kind::library), "library");
    EXPECT_EQ(Acknowledgement::fromRaw("model"), Kind::model);
    // Kind names are matched case-sensitively.
    EXPECT_FALSE(Acknowledgement::fromRaw("Model"));
}

TEST(CreditsLoading, LibraryListWritesBackItsKeysInOrderWithoutAbsentOptionals)
{
    const auto list = LibraryManifest::decode(json{{"libraries", {manifestLibrary("a")}}}.dump());
    ASSERT_TRUE(list);
    auto copy = *list;
    copy.libraries[0].attribution.creatorURL.reset();
    const auto written = copy.toJson();
    // The record's first key must be id, so keys come out in the writer's own order rather than
    // sorted.
    EXPECT_EQ(written["libraries"][0].begin().key(), "id");
    // An absent optional is left out entirely, not written as null.
    EXPECT_FALSE(written["libraries"][0]["attribution"].contains("creatorURL"));
    EXPECT_FALSE(written["libraries"][0]["attribution"].contains("extraTerms"));
    // The written form must decode back to an equal list.
    EXPECT_EQ(LibraryManifest::decode(written.dump()), copy);
}

Acknowledgement entry(const std::string& spdx = "MIT")
{
    Acknowledgement e;
    e.id = "x";
    e.name = "Widget Kit";
    e.kind = Kind::library;
    e.summary = "";
    e.license = {spdx, "The " + spdx + " License", "https://licenses.test/" + spdx, spdx};
    e.attribution.creator = "Ada Maker";
    e.attribution.creatorURL = "https://ada.test";
    e.attribution.source = "ada/widget-kit";
    e.attribution.sourceURL = "https://source.test/widget-kit";
    e.attribution.copyright = "Copyright 2024 Ada Maker";
    e.attribution.modified = false;
    return e;
}

TEST(RequiredNotice, SevenLinesThenTheExtraTerms)
{
    Acknowledgement e = entry();
    EXPECT_EQ(e.requiredNotice(),
              "Widget Kit — created by Ada Maker.\n"
              "Copyright 2024 Ada Maker.\n"
              "Source: ada/widget-kit (https://source.test/widget-kit)\n"
              "Licensed under the The MIT License (MIT).\n"
              "License: https://licenses.test/MIT\n"
              "Not modified: Parlane uses this material as published.\n"
              "This work is provided \"as is\", without warranty of any kind, express or implied. "
              "See the license text below.");

    e.attribution.modified = true;
    e.attribution.copyright = "Copyright 2024 Ada Maker.";
    e.attribution.creator = "Ada Maker Inc.";
    auto notice = lines(e.requiredNotice());
    ASSERT_EQ(notice.size(), 7u);
    // A period is appended even when the value already ends in one, giving the doubled "..".
    EXPECT_EQ(notice[0], "Widget Kit — created by Ada Maker Inc..");
    EXPECT_EQ(notice[1], "Copyright 2024 Ada Maker..");
    // Line six reflects the modified flag.
    EXPECT_EQ(notice[5], "Modified: Parlane ships a changed version of this material.");

    e.attribution.extraTerms = "";
    const std::string withEmpty = e.requiredNotice();
    // Setting extraTerms, even to an empty string, adds a newline and an eighth line; leaving it
    // unset adds nothing.
    EXPECT_EQ(lines(withEmpty).size(), 8u);
    EXPECT_TRUE(withEmpty.ends_with('\n'));

    e.attribution.extraTerms = "  Keep this line. ";
    // Extra terms are appended verbatim, surrounding spaces included.
    EXPECT_EQ(lines(e.requiredNotice()).back(), "  Keep this line. ");
}

TEST(RequiredNotice, DisclaimerFollowsTheExactLicenceId)
{
    // Only the exact ids CC-BY-4.0, Apache-2.0 and MIT have their own disclaimers. Any other id,
    // including a differently cased or empty one, gets the generic sentence.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CC-BY-4.0",
         "Unless otherwise separately undertaken by the Licensor, to the extent possible, the Licensor offers the "
         "Licensed Material as-is and as-available, and makes no representations or warranties of any kind concerning "
         "the Licensed Material, whether express, implied, statutory, or other. See Section 5 of the license text "
         "below for the full disclaimer of warranties and limitation of liability."},
        {"Apache-2.0",
         "Unless required by applicable law or agreed to in writing, this work is distributed on an \"AS IS\" BASIS, "
         "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See Sections 7 and 8 of the "
         "license text below."},
        {"MIT",
         "This work is provided \"as is\", without warranty of any kind, express or implied. See the license "
         "text below."},
        {"mit", "See the license text below for the disclaimer of warranties."},
        {"LGPL-2.1-or-later", "See the license text below for the disclaimer of warranties."},
        {"", "See the license text below for the disclaimer of warranties."},
    };
    for (const auto& [spdx, expected] : cases) {
        SCOPED_TRACE(spdx);
        const LicenseRef license{spdx, "n", "u", "t"};
        EXPECT_EQ(license.disclaimer(), expected);
        // Index 6 is the seventh line, where the notice puts the disclaimer.
        EXPECT_EQ(lines(entry(spdx).requiredNotice())[6], expected);
    }
}

TEST(LicenseTextCache, ReadsAnExistingTextOnceAndLooksForAMissingOneEachTime)
{
    TempDir dir;
    // Non-ASCII text checks that the file's bytes come back unchanged.
    writeFile(dir / "MIT.txt", "Permission is hereby granted — ✓\n");
    LicenseText::Cache cache(dir.path());
    EXPECT_EQ(cache.text("MIT"), std::optional<std::string>("Permission is hereby granted — ✓\n"));
    EXPECT_EQ(cache.text("MIT"), std::optional<std::string>("Permission is hereby granted — ✓\n"));
    // reads() counts file reads: the second call is served from memory.
    EXPECT_EQ(cache.reads(), 1);
    // A text once found stays, even when its file goes.
    std::filesystem::remove(dir / "MIT.txt");
    EXPECT_TRUE(cache.text("MIT"));

    EXPECT_FALSE(cache.text("GPL-2.0"));
    EXPECT_FALSE(cache.text("GPL-2.0"));
    // searches() counts lookups on disk: MIT's first lookup plus both GPL-2.0 misses make 3, so
    // misses are not remembered while found texts are.
    EXPECT_EQ(cache.searches(), 3);
    // A missing text that arrives later is found.
    writeFile(dir / "GPL-2.0.txt", "GPL");
    // Because misses aren't cached, the newly written file is found on the next request.
    EXPECT_EQ(cache.text("GPL-2.0"), std::optional<std::string>("GPL"));
}

TEST(LicenseTextCache, TwoThreadsAskingAtOnceReadTheFileOnce)
{
    TempDir dir;
    // A 200000-byte file makes the read long enough that the two threads are likely to overlap.
    writeFile(dir / "Apache-2.0.txt", std::string(200000, 'a'));
    // A new cache each round gives twenty chances for a race to show up as a second read.
    for (int round = 0; round < 20; ++round) {
        LicenseText::Cache cache(dir.path());
        std::optional<std::string> first;
        std::optional<std::string> second;
        std::thread a([&] { first = cache.text("Apache-2.0"); });
        std::thread b([&] { second = cache.text("Apache-2.0"); });
        a.join();
        b.join();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->size(), 200000u);
        EXPECT_EQ(*first, *second);
        // Both callers get the text, yet only one read happens.
        EXPECT_EQ(cache.reads(), 1);
    }
}

TEST(LicenseTextCache, NamesThatLeaveTheFolderAndBytesThatAreNotUtf8GiveNothing)
{
    TempDir root;
    // The cache is rooted at a subfolder so that x.txt sits just outside it, reachable only by
    // climbing out.
    const auto dir = root / "resources";
    writeFile(root / "x.txt", "outside");
    writeFile(dir / "sub" / "y.txt", "below");
    writeFile(dir / ".hidden.txt", "hidden");
    writeFile(dir / "latin1.txt", "Copyright \xA9 2024");
    writeFile(dir / "cut.txt", "ends inside \xE2\x80");
    writeFile(dir / "surrogate.txt", "\xED\xA0\x80");
    writeFile(dir / "a..b.txt", "dots");
    LicenseText::Cache cache(dir);
    // Names with a separator, a leading dot, a double dot, an embedded NUL or no characters at all
    // are refused before any file is touched. latin1, cut and surrogate pass the name check, but
    // their bytes fail UTF-8 decoding.
    for (const std::string& name :
         std::vector<std::string>{"../x", "sub/y", "sub\\y", ".hidden", "", std::string("x\0y", 3), "a..b", "latin1",
                                  "cut", "surrogate"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(cache.text(name));
    }
    // Only the three files inside the folder were opened.
    EXPECT_EQ(cache.reads(), 3);
    // The name check is public, so the shipped-resources test can apply it to manifest data.
    EXPECT_TRUE(LicenseText::isValidTextFileName("Apache-2.0"));
    EXPECT_TRUE(LicenseText::isValidTextFileName("MIT"));
    EXPECT_FALSE(LicenseText::isValidTextFileName("../x"));
    EXPECT_FALSE(LicenseText::isValidTextFileName("a\\b"));
    EXPECT_FALSE(LicenseText::isValidTextFileName(".x"));
}

TEST(ShippedCredits, BothResourcesDecodeAndEveryTextIsThereAsUtf8)
{
    // Reads the real resources from the source tree, so this test fails whenever a shipped credits
    // file is broken.
    const std::filesystem::path resources = std::filesystem::path(PARLANE_SOURCE_DIR) / "resources";
    const auto manifestBytes = platform::readFile(resources / "manifest.json");
    const auto librariesBytes = platform::readFile(resources / "libraries.json");
    ASSERT_TRUE(manifestBytes && librariesBytes);
    // The libraries file is decoded directly; the manifest is judged below through loadAll.
    ASSERT_TRUE(LibraryManifest::decode(*librariesBytes)) << "libraries.json does not decode";

    const auto entries = Acknowledgement::loadAll(resources);
    // loadAll drops a manifest that fails to decode, so zero models is the sign that it did not
    // decode.
    const auto models = std::ranges::count(entries, Kind::model, &Acknowledgement::kind);
    EXPECT_GT(models, 0) << "manifest.json does not decode";
    std::set<std::string> libraryIDs;
    LicenseText::Cache cache(resources);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.id);
        if (e.kind == Kind::library) {
            // insert reports false for an id already present; the loader itself allows duplicates.
            EXPECT_TRUE(libraryIDs.insert(e.id).second) << "two libraries with one id";
        }
        EXPECT_TRUE(LicenseText::isValidTextFileName(e.license.textFile));
        // A licence's text lives in the same folder, named by textFile plus .txt.
        EXPECT_TRUE(std::filesystem::is_regular_file(resources / (e.license.textFile + ".txt")));
        const auto text = cache.text(e.license.textFile);
        EXPECT_TRUE(text) << e.license.textFile << " is missing or not UTF-8";
        // Page breaks and other control characters would show as boxes.
        if (text) {
            // std::iscntrl needs a value representable as unsigned char, hence the cast. Newline
            // is the only control character allowed, so tabs and carriage returns fail too.
            EXPECT_TRUE(std::ranges::none_of(*text, [](char c) {
                return std::iscntrl(static_cast<unsigned char>(c)) && c != '\n';
            })) << e.license.textFile;
        }
        EXPECT_TRUE(e.license.url.starts_with("https://"));
        EXPECT_TRUE(e.attribution.sourceURL.starts_with("https://"));
        EXPECT_FALSE(e.attribution.creator.empty());
        EXPECT_FALSE(e.attribution.copyright.empty());
    }
    // Each of these libraries must have a credit entry.
    for (const char* id : {"qt6",       "qcoro",   "sqlite",  "sqlitecpp", "icu",        "fmt",         "nlohmann-json",
                           "llama-cpp", "libcurl", "openssl", "portaudio", "libsndfile", "libsoxr",     "cld2",
                           "libplist",  "eigen",   "libuuid", "libx11",    "libxtst",    "dejavu-fonts"})
        EXPECT_TRUE(libraryIDs.contains(id)) << id;
}

} // namespace
} // namespace parlane
