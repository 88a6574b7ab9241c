/*
 * Tests the persistent store: a ModelContainer over a SQLite file or in memory, whose main
 * ModelContext tracks inserts, edits and removals until save or rollback, while fetches, counts,
 * scans and identifier reads through a FetchDescriptor already show those unsaved changes merged
 * with the saved rows. The tests declare their own record types, Note and a later NoteV2 on the
 * same table, and count the records the store makes from rows through Note::loaded to show which
 * reads make none. Reads aside run off the main thread and are wrapped in Started and polled with
 * waitUntil. Other cases inject failures, call from other threads, put unusable files in the
 * store's place and migrate an older store.
 */
#include "platform/async/CancellationError.h"
#include "platform/async/MainThread.h"
#include "platform/async/Worker.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include "support/EndsOnItsOwn.h"
#include "support/Fifo.h"
#include "support/FileModes.h"
#include "support/FileFixture.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/ThreadGate.h"
#include "support/WaitUntil.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>

#include <QCoreApplication>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

using namespace parlane::platform;
using parlane::testing::Started;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// A small record type of the tests' own.
class Note : public PersistentModel {
public:
    // Public constructor for records the tests make themselves; it leaves loaded alone, so loaded
    // counts only records the store builds from rows. Rank and tags default to absent, which a
    // later test tells apart from an empty tag list.
    Note(std::string title, std::optional<std::int64_t> rank = std::nullopt,
         std::optional<std::vector<std::string>> tags = std::nullopt)
        : title_(std::move(title)), rank_(rank), tags_(std::move(tags))
    {
    }
    // Built once on first call and kept in a function-local static, so every schema that uses Note
    // shares one Entity.
    static const Entity& entity()
    {
        // The factory reaches the private default constructor, which is why it lives inside the
        // class; the "Note" name is also the table that NoteV2 maps onto, and the index on "rank"
        // backs the sorted and limited fetches below.
        static const Entity e = EntityBuilder<Note>("Note", [] { return std::shared_ptr<Note>(new Note); })
                                    .field("title", &Note::title_)
                                    .field("rank", &Note::rank_)
                                    .field("tags", &Note::tags_)
                                    .field("at", &Note::at_)
                                    .field("score", &Note::score_)
                                    .index("rank")
                                    .build();
        return e;
    }
    const std::string& title() const { return title_; }
    // Setters go through write(), which the tests show makes the edit visible to fetches before
    // save, lets rollback undo it, signals observers only on a real change and refuses calls from
    // other threads.
    void setTitle(std::string v) { write(title_, std::move(v)); }
    const std::optional<std::int64_t>& rank() const { return rank_; }
    void setRank(std::optional<std::int64_t> v) { write(rank_, v); }
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }
    system_clock::time_point at() const { return at_; }
    void setAt(system_clock::time_point v) { write(at_, v); }
    double score() const { return score_; }
    void setScore(double v) { write(score_, v); }

    // Reset to 0 by tests before a read and checked after it, to show whether the read made
    // records or only read values.
    static inline int loaded = 0; // records made from rows

private:
    // Only the entity's factory calls this, so each increment is one record made from a row.
    Note() { ++loaded; }
    std::string title_;
    std::optional<std::int64_t> rank_;
    std::optional<std::vector<std::string>> tags_;
    system_clock::time_point at_;
    double score_ = 0;
};

// Version 1 with no migrations; once a store has been opened with NoteV2's version 2 schema,
// opening it with this one throws.
Schema noteSchema()
{
    return Schema{1, {&Note::entity()}, {}};
}

// Keeps the fetch's order, so a comparison with a Titles list checks both which records came back
// and where.
std::vector<std::string> titles(const std::vector<std::shared_ptr<Note>>& notes)
{
    std::vector<std::string> out;
    for (const auto& n : notes)
        out.push_back(n->title());
    return out;
}

using Titles = std::vector<std::string>;

// Five saved notes ranked 1 to 5, then unsaved: "cherry" edited to "cherry pie", "grape" deleted, "papaya" (rank 0)
// inserted. Returns the saved notes by rank.
std::vector<std::shared_ptr<Note>> addFruit(ModelContext& context)
{
    for (const auto& [title, rank] : std::vector<std::pair<std::string, int>>{
             {"apple", 1}, {"banana", 2}, {"cherry", 3}, {"grape", 4}, {"mango", 5}})
        context.insert(std::make_shared<Note>(title, rank));
    context.save();
    // Sorted by rank, so index 2 is "cherry" (rank 3), index 3 is "grape" (rank 4) and index 4 is
    // "mango"; the returned vector still holds "grape" after it is removed.
    auto saved = context.fetch(FetchDescriptor<Note>().sortBy("rank"));
    saved[2]->setTitle("cherry pie");
    context.remove(saved[3]);
    // Rank 0 puts "papaya" before every saved note in an ascending rank sort.
    context.insert(std::make_shared<Note>("papaya", 0));
    return saved;
}

} // namespace

TEST(Store, SavedRecordsSurviveReopeningInInsertionOrder)
{
    TempDir dir;
    // A time point with nanosecond digits, so the read-back check below fails unless full
    // precision survives the file.
    const auto when = system_clock::time_point(std::chrono::nanoseconds(1'733'000'000'123'456'789));
    {
        ModelContainer store(noteSchema(), dir / "default.store");
        auto& context = store.mainContext();
        for (const char* title : {"b", "a", "c"})
            context.insert(std::make_shared<Note>(title));
        // A negative rank and a tag holding quote characters, both expected back unchanged after
        // reopening.
        auto full = std::make_shared<Note>("full", -7, std::vector<std::string>{"x", "\"y\""});
        full->setAt(when);
        // A NaN score must read back as NaN, checked with isnan since NaN never compares equal.
        full->setScore(std::nan(""));
        context.insert(full);
        // An empty tag list, expected back as an empty vector rather than as absent like the
        // untagged notes.
        context.insert(std::make_shared<Note>("emptyTags", 0, std::vector<std::string>{}));
        context.save();
        EXPECT_FALSE(context.hasChanges());
        // The -wal and -shm side files exist only while SQLite runs the file in write-ahead-log
        // mode.
        EXPECT_TRUE(fs::exists(dir / "default.store-wal"));
        EXPECT_TRUE(fs::exists(dir / "default.store-shm"));
    }
    // Opened after the first container's scope ended, so only what reached the file can show up
    // here.
    ModelContainer reopened(noteSchema(), dir / "default.store");
    const auto notes = reopened.mainContext().fetch<Note>();
    // Insertion order, not title order: "b" comes before "a".
    EXPECT_EQ(titles(notes), (Titles{"b", "a", "c", "full", "emptyTags"}));
    EXPECT_EQ(notes[0]->rank(), std::nullopt);
    EXPECT_EQ(notes[0]->tags(), std::nullopt);
    EXPECT_EQ(notes[3]->rank(), -7);
    EXPECT_EQ(notes[3]->tags(), (std::vector<std::string>{"x", "\"y\""}));
    EXPECT_EQ(notes[3]->at(), when);
    EXPECT_TRUE(std::isnan(notes[3]->score()));
    EXPECT_EQ(notes[4]->rank(), 0);
    EXPECT_EQ(notes[4]->tags(), std::vector<std::string>{});
}

TEST(Store, UnsavedChangesAreVisibleToTheContextOnlyUntilRollback)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    auto a = std::make_shared<Note>("a", 1);
    context.insert(a);
    context.insert(std::make_shared<Note>("b", 2));
    context.save();

    auto c = std::make_shared<Note>("c", 3);
    context.insert(c);
    // Removing a saved record marks it deleted at once, and the filtered count below finds nothing
    // at rank 1 or less because "a" is the only such note.
    context.remove(a);
    EXPECT_TRUE(context.hasChanges());
    EXPECT_TRUE(a->isDeleted());
    EXPECT_EQ(titles(context.fetch<Note>()), (Titles{"b", "c"}));
    EXPECT_EQ(context.fetchCount<Note>(), 2);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Note>().where("rank", Comparison::lessOrEqual, 1)), 0);

    // A second container on the same file, on the same thread, sees only the saved state: unsaved
    // changes stay inside their context.
    ModelContainer other(noteSchema(), dir / "s.store");
    EXPECT_EQ(titles(other.mainContext().fetch<Note>()), (Titles{"a", "b"}));

    // Reinserting the removed record brings it back at its old place, before "b", not after the
    // unsaved "c".
    context.insert(a); // undoes the delete
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(titles(context.fetch<Note>()), (Titles{"a", "b", "c"}));
    context.remove(a);

    // Rollback drops the unsaved insert, detaching "c" from the context, and undoes the removal of
    // "a".
    context.rollback();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(c->modelContext(), nullptr);
    EXPECT_EQ(titles(context.fetch<Note>()), (Titles{"a", "b"}));
    // The restored row comes back as the very object the test already holds, not a fresh copy.
    EXPECT_EQ(context.fetch<Note>()[0], a);
}

TEST(Store, OneObjectPerRowAndEditsShowBeforeSave)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    for (int i = 1; i <= 5; ++i)
        context.insert(std::make_shared<Note>("n" + std::to_string(i), i));
    context.save();

    auto first = context.fetch<Note>();
    auto second = context.fetch<Note>();
    ASSERT_EQ(first.size(), 5u);
    // Two fetches of the same row give the same shared object.
    EXPECT_EQ(first[2], second[2]);

    // An edit moves the record in a sorted, limited, filtered fetch before it is saved.
    first[0]->setRank(10);
    first[4]->setTitle("edited");
    const auto top = context.fetch(FetchDescriptor<Note>().sortBy("rank", SortOrder::reverse).limit(2));
    EXPECT_EQ(titles(top), (Titles{"n1", "edited"}));
    EXPECT_EQ(top[1], first[4]);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Note>().where("rank", Comparison::greater, std::int64_t{3})), 3);
    EXPECT_EQ(titles(context.fetch(FetchDescriptor<Note>().where("title", Comparison::equal, "edited"))),
              Titles{"edited"});

    // Rollback restores the old values in the same objects the test holds.
    context.rollback();
    EXPECT_EQ(first[0]->rank(), 1);
    EXPECT_EQ(first[4]->title(), "n5");
}

TEST(Store, SortsKeepInsertionOrderForTiesAndAbsentValuesComeFirst)
{
    // Saved "x" (2), "none" (absent) and "y" (1), then unsaved "z" (2) and "w" (1): ascending puts
    // the absent rank first and keeps insertion order within ties, so y before w and x before z.
    auto store = ModelContainer::inMemory(noteSchema());
    auto& context = store->mainContext();
    context.insert(std::make_shared<Note>("x", 2));
    context.insert(std::make_shared<Note>("none"));
    context.insert(std::make_shared<Note>("y", 1));
    context.save();
    context.insert(std::make_shared<Note>("z", 2)); // unsaved, ties with x
    context.insert(std::make_shared<Note>("w", 1));
    EXPECT_EQ(titles(context.fetch(FetchDescriptor<Note>().sortBy("rank"))), (Titles{"none", "y", "w", "x", "z"}));
    // Reversing the order flips the ranks but not the ties, which still keep insertion order, and
    // the absent rank moves to the end.
    EXPECT_EQ(titles(context.fetch(FetchDescriptor<Note>().sortBy("rank", SortOrder::reverse))),
              (Titles{"x", "z", "y", "w", "none"}));
    EXPECT_EQ(titles(context.fetch(FetchDescriptor<Note>().whereAbsent("rank"))), Titles{"none"});
    // Mistakes in a descriptor are the caller's: an unknown field, a text compared with a number.
    EXPECT_THROW(context.fetch(FetchDescriptor<Note>().sortBy("missing")), std::logic_error);
    // Comparing the text field with an integer is a descriptor mistake and throws logic_error, as
    // the unknown sort field above does.
    EXPECT_THROW(context.fetch(FetchDescriptor<Note>().where("title", Comparison::equal, 3)), std::logic_error);
    // A plain C++ predicate; "none" and "w" sort below "x", while "x", "y" and "z" do not, and the
    // result keeps insertion order.
    EXPECT_EQ(titles(context.fetch(FetchDescriptor<Note>().filter([](const Note& n) { return n.title() < "x"; }))),
              (Titles{"none", "w"}));
}

TEST(Store, FieldScanSeesWhatAFetchSeesWithoutMakingRecords)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    for (int i = 1; i <= 4; ++i)
        context.insert(std::make_shared<Note>("n" + std::to_string(i), i));
    context.save();
    // n1 is then retitled "edited", n2 removed and "new" inserted with no rank, all unsaved.
    auto saved = context.fetch(FetchDescriptor<Note>().sortBy("rank"));
    saved[0]->setTitle("edited");
    context.remove(saved[1]);
    context.insert(std::make_shared<Note>("new", std::nullopt));
    // Drops the test's own references before the scan, so Note::loaded shows whether the scan
    // itself made records.
    saved.clear();

    Note::loaded = 0;
    std::map<std::string, Value> scanned;
    // Values arrive in the order of the requested field names, so values[0] is the title and
    // values[1] the rank.
    context.scanFields<Note>({"title", "rank"}, [&](const std::vector<Value>& values) {
        scanned.emplace(std::get<std::string>(values[0]), values[1]);
    });
    EXPECT_EQ(Note::loaded, 0);
    // The scan sees the unsaved edit, skips the unsaved removal and includes the unsaved insert,
    // whose absent rank is an empty Value.
    const std::map<std::string, Value> expected{{"edited", Value{std::int64_t{1}}},
                                                {"n3", Value{std::int64_t{3}}},
                                                {"n4", Value{std::int64_t{4}}},
                                                {"new", Value{}}};
    EXPECT_EQ(scanned, expected);

    // A failure injected for a fetch also ends a field scan, with StoreError.
    context.injectFailure(StoreOperation::fetch, 1);
    EXPECT_THROW(context.scanFields<Note>({"title"}, [](const std::vector<Value>&) {}), StoreError);
    // An unknown field name is the caller's mistake, so it throws logic_error rather than
    // StoreError.
    EXPECT_THROW(context.scanFields<Note>({"nothing"}, [](const std::vector<Value>&) {}), std::logic_error);
}

TEST(Store, IdentifiersAndTextConditionsSeeWhatAFetchSeesWithoutMakingRecords)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    auto saved = addFruit(context);
    // saved[4] is "mango", kept in gone so its object outlives the save that deletes its row.
    const auto gone = saved[4];
    saved.clear();

    // Matches a 'p' in the title or in any tag; after addFruit that leaves "cherry pie" (3),
    // "apple" (1) and "papaya" (0), with "grape" removed and "mango" without a 'p'.
    const auto hasP = FetchDescriptor<Note>().sortBy("rank", SortOrder::reverse).whereAnyText(
        {"title", "tags"}, [](std::string_view text) { return text.find('p') != std::string_view::npos; });
    Note::loaded = 0;
    const auto identities = context.fetchIdentifiers(hasP);
    EXPECT_EQ(Note::loaded, 0) << "identities are read without making records";
    EXPECT_EQ(context.fetchCount(hasP), 3);
    const auto fetched = context.fetch(hasP);
    EXPECT_EQ(titles(fetched), (Titles{"cherry pie", "apple", "papaya"}));
    ASSERT_EQ(identities.size(), fetched.size());
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        // Identifiers come back in the same order as the records of the same descriptor.
        EXPECT_EQ(identities[i], fetched[i]->persistentModelID());
        EXPECT_EQ(context.model<Note>(identities[i]), fetched[i]) << "one object per row";
    }
    // Sort and limit apply to identifiers too: the two lowest ranks, "papaya" then "apple".
    EXPECT_EQ(context.fetchIdentifiers(FetchDescriptor<Note>().sortBy("rank").limit(2)),
              (std::vector{context.fetch(FetchDescriptor<Note>().sortBy("rank").limit(2))[0]->persistentModelID(),
                           context.fetch(FetchDescriptor<Note>().sortBy("rank").limit(2))[1]->persistentModelID()}));

    // A row nobody holds is read again; a row deleted and saved is none.
    const PersistentIdentifier goneID = gone->persistentModelID();
    context.remove(gone);
    context.save();
    // After the removal is saved, the identifier finds nothing even though gone still holds the
    // old object.
    EXPECT_EQ(context.model<Note>(goneID), nullptr);
    Note::loaded = 0;
    // The second identifier of the reverse-ranked matches is "apple".
    const PersistentIdentifier appleID = identities[1];
    EXPECT_EQ(context.model<Note>(appleID)->title(), "apple");
    // A default-constructed identifier names no row and yields null.
    EXPECT_EQ(context.model<Note>(PersistentIdentifier{}), nullptr);

    // A failing test ends the fetch with the store's error, not across SQLite's frames.
    const auto throwing = FetchDescriptor<Note>().whereAnyText(
        {"title"}, [](std::string_view) -> bool { throw std::runtime_error("no"); });
    // The predicate's runtime_error reaches the caller as StoreError.
    EXPECT_THROW(context.fetchIdentifiers(throwing), StoreError);
    // "rank" is not a text field, so asking for its text is a descriptor mistake and throws
    // logic_error.
    EXPECT_THROW(context.fetchIdentifiers(FetchDescriptor<Note>().whereAnyText({"rank"}, [](std::string_view) {
        return true;
    })),
                 std::logic_error);
}

TEST(Store, ReadsAsideSeeWhatAFetchSeesOnAFileOrInMemory)
{
    TempDir dir;
    // The same checks run once on a file and once in memory.
    for (const bool onFile : {true, false}) {
        SCOPED_TRACE(onFile ? "file" : "memory");
        auto store = onFile ? std::make_unique<ModelContainer>(noteSchema(), dir / "s.store")
                            : ModelContainer::inMemory(noteSchema());
        auto& context = store->mainContext();
        addFruit(context);

        const auto hasP = FetchDescriptor<Note>().sortBy("rank", SortOrder::reverse).whereAnyText(
            {"title"}, [](std::string_view text) { return text.find('p') != std::string_view::npos; });
        Note::loaded = 0;
        // Started holds the read aside while waitUntil polls until it has ended; get() then
        // returns its result or rethrows its error.
        Started read(context.fetchIdentifiersAside(hasP));
        ASSERT_TRUE(waitUntil([&] { return read.ended(); }, "the identifiers read aside"));
        const auto aside = read.get();
        EXPECT_EQ(Note::loaded, 0);
        // The read aside sees the same unsaved state as the main thread, including the unsaved
        // "papaya" and "cherry pie".
        EXPECT_EQ(aside, context.fetchIdentifiers(hasP));
        EXPECT_EQ(aside.size(), 3u);

        const std::function<std::string(const std::vector<Value>&)> title = [](const std::vector<Value>& values) {
            return std::get<std::string>(values[0]);
        };
        // Maps each row's requested values through title; only the set of results is checked, so
        // they are sorted before the comparison.
        Started mapped(context.mapFieldsAside<Note, std::string>({"title", "rank"}, title));
        ASSERT_TRUE(waitUntil([&] { return mapped.ended(); }, "the titles read aside"));
        auto titles = mapped.get();
        std::sort(titles.begin(), titles.end());
        // The unsaved removal of "grape" holds for the read aside as well.
        EXPECT_EQ(titles, (Titles{"apple", "banana", "cherry pie", "mango", "papaya"}));

        // An injected fetch failure also reaches a read aside, surfacing when get() is called.
        context.injectFailure(StoreOperation::fetch, 1);
        Started failed(context.fetchIdentifiersAside(hasP));
        ASSERT_TRUE(waitUntil([&] { return failed.ended(); }, "the failing read aside"));
        EXPECT_THROW(failed.get(), StoreError);
    }
}

TEST(Store, AStopInterruptsAReadAsideWhileTheMainThreadGoesOn)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    for (int i = 0; i < 5000; ++i)
        context.insert(std::make_shared<Note>("n" + std::to_string(i), i));
    context.save();

    // The read's first text test waits at the gate: the main loop still runs, and the stop ends the read there.
    parlane::testing::ThreadGate gate;
    gate.hold();
    std::atomic<int> tested = 0;
    const auto slow = FetchDescriptor<Note>().whereAnyText({"title"}, [&](std::string_view) {
        if (tested++ == 0)
            gate.pass();
        return true;
    });
    std::stop_source stop;
    bool mainLoopRan = false;
    // Queued, so it runs only when the main loop turns while the test waits; it spins until the
    // worker has arrived, then asks to stop and opens the gate.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            while (gate.arrivals() == 0)
                std::this_thread::yield();
            mainLoopRan = true;
            stop.request_stop();
            gate.letGo();
        },
        Qt::QueuedConnection);
    // The stop token makes the read end with CancellationError instead of testing all 5000 titles.
    Started stopped(context.fetchIdentifiersAside(slow, stop.get_token()));
    ASSERT_TRUE(waitUntil([&] { return stopped.ended(); }, "the stopped read aside to end"));
    EXPECT_THROW(stopped.get(), CancellationError);
    EXPECT_TRUE(mainLoopRan);
    // Fewer than 5000 tests show the scan stopped early rather than finishing and being thrown
    // away.
    EXPECT_LT(tested.load(), 5000) << "SQLite gave up the scan";

    // The store reads as before, on the main thread and aside.
    Started all(context.fetchIdentifiersAside(FetchDescriptor<Note>()));
    ASSERT_TRUE(waitUntil([&] { return all.ended(); }, "every note read aside"));
    EXPECT_EQ(all.get().size(), 5000u);
    EXPECT_EQ(context.fetchCount<Note>(), 5000);
}

TEST(Store, AReadAsideThatASaveOvertakesReadsAgain)
{
    // Each save comes while a read aside holds the rows of before it: a delete, an insert and an edit that moves a
    // row. Three saves in a row make the last read happen on the main thread.
    for (const int saves : {1, 3}) {
        SCOPED_TRACE(saves);
        TempDir dir;
        ModelContainer store(noteSchema(), dir / "s.store");
        auto& context = store.mainContext();
        for (const auto& [title, rank] :
             std::vector<std::pair<std::string, int>>{{"apple", 1}, {"banana", 2}, {"cherry", 3}, {"grape", 4}})
            context.insert(std::make_shared<Note>(title, rank));
        context.save();

        // Every read aside stops at "apple" at its own gate; the read on the main thread passes none.
        std::array<parlane::testing::ThreadGate, 4> gates;
        // Only the first `saves` gates are held; a read that reaches a later gate goes on at once.
        for (int i = 0; i < saves; ++i)
            gates[i].hold();
        std::atomic<int> readsAside = 0;
        const auto mainThread = std::this_thread::get_id();
        // Text tests on the main thread pass no gate, so only reads aside count in readsAside and
        // use a gate.
        const auto byRank = FetchDescriptor<Note>().sortBy("rank").whereAnyText({"title"}, [&](std::string_view title) {
            if (title == "apple" && std::this_thread::get_id() != mainThread)
                gates[std::size_t(readsAside++)].pass();
            return true;
        });
        auto read = context.fetchIdentifiersAside(byRank);
        const char* const goes[] = {"banana", "cherry", "grape"};
        for (int i = 0; i < saves; ++i) {
            // Waits until read i aside is stopped at "apple" before changing the rows under it.
            ASSERT_TRUE(parlane::testing::waitUntil([&] { return gates[i].arrivals() == 1; }, "a read to reach apple"));
            // Removes goes[i], moves "apple" to rank 20+i and inserts "new i" at 10+i; the save
            // then overtakes the held read.
            for (const auto& note : context.fetch<Note>()) {
                if (note->title() == goes[i])
                    context.remove(note);
                if (note->title() == "apple")
                    note->setRank(20 + i);
            }
            context.insert(std::make_shared<Note>("new " + std::to_string(i), 10 + i));
            context.save();
            gates[i].letGo();
        }
        // Started takes the read only after every save, so its result is the one after all
        // retries.
        Started reading(std::move(read));
        ASSERT_TRUE(waitUntil([&] { return reading.ended(); }, "the read aside to come back"));
        const auto found = reading.get();
        EXPECT_EQ(found, context.fetchIdentifiers(byRank));
        Titles titles;
        for (const auto& identity : found) {
            const auto note = context.model<Note>(identity);
            // "(gone)" marks an identifier without a record; the expected lists contain none.
            titles.push_back(note ? note->title() : "(gone)");
        }
        // One save: one retry aside sees cherry (3), grape (4), new 0 (10), apple (20). Three
        // saves: banana, cherry and grape are gone and apple is at 22, after new 0, new 1 and new
        // 2.
        const Titles expected = saves == 1 ? Titles{"cherry", "grape", "new 0", "apple"}
                                           : Titles{"new 0", "new 1", "new 2", "apple"};
        EXPECT_EQ(titles, expected);
        // Two reads aside after one save; after three saves the fourth read runs on the main
        // thread, so only three count.
        EXPECT_EQ(readsAside.load(), saves == 1 ? 2 : 3);
    }
}

TEST(Store, ASaveFlushedAsideIsInTheFileAtOnce)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    {
        // Saves inside this scope are flushed aside, so the row is in the file for other
        // connections at once.
        const ModelContext::FlushingAside aside(context);
        context.insert(std::make_shared<Note>("aside", 1));
        context.save();
        // A failed save keeps its changes, as any save does.
        context.insert(std::make_shared<Note>("failing", 2));
        context.injectFailure(StoreOperation::save, 1);
        // The failed save keeps "failing" unsaved, so the plain save after the flush writes it and
        // the count reaches 2.
        EXPECT_THROW(context.save(), StoreError);
    }
    // A separate read-only SQLite connection, independent of the container, shows what the file
    // holds.
    SQLite::Database other((dir / "s.store").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("SELECT count(*) FROM Note").getInt(), 1) << "another connection reads it at once";
    // Waits until the flush aside has finished before the next save.
    ASSERT_TRUE(parlane::testing::waitUntil([] { return workersIdle(); }, "the flush to end"));
    context.save();
    EXPECT_EQ(other.execAndGet("SELECT count(*) FROM Note").getInt(), 2);

    // A store in memory has nothing to flush.
    auto memory = ModelContainer::inMemory(noteSchema());
    // A FlushingAside on an in-memory store lets the save succeed as usual.
    const ModelContext::FlushingAside aside(memory->mainContext());
    memory->mainContext().insert(std::make_shared<Note>("kept", 1));
    EXPECT_NO_THROW(memory->mainContext().save());
    EXPECT_EQ(memory->mainContext().fetchCount<Note>(), 1);
}

TEST(Store, LimitedSortedFetchLoadsOnlyWhatItReturns)
{
    auto store = ModelContainer::inMemory(noteSchema());
    auto& context = store->mainContext();
    // Since 7 and 2000 share no factor, (i * 7) % 2000 takes each value from 0 to 1999 once, so
    // the top rank is 1999 with no ties.
    for (int i = 0; i < 2000; ++i)
        context.insert(std::make_shared<Note>("n", (i * 7) % 2000));
    context.save(); // the context lets go of the saved objects; nobody else holds them
    Note::loaded = 0;
    const auto top = context.fetch(FetchDescriptor<Note>().sortBy("rank", SortOrder::reverse).limit(3));
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0]->rank(), 1999);
    // Only the three returned records are made from rows, not all 2000.
    EXPECT_EQ(Note::loaded, 3);
}

TEST(Store, FailedSaveIsReportedAndKeepsTheChanges)
{
    TempDir dir;
    {
        ModelContainer store(noteSchema(), dir / "s.store");
        auto& context = store.mainContext();
        context.insert(std::make_shared<Note>("kept"));
        // One save fails through injection; the note stays unsaved and visible to fetches.
        context.injectFailure(StoreOperation::save, 1);
        EXPECT_THROW(context.save(), StoreError);
        EXPECT_TRUE(context.hasChanges());
        EXPECT_EQ(titles(context.fetch<Note>()), Titles{"kept"});

        context.injectFailure(StoreOperation::fetch, 1);
        // A failed fetch leaves the context as it was: the count after it still sees the unsaved
        // note.
        EXPECT_THROW(context.fetch<Note>(), StoreError);
        EXPECT_EQ(context.fetchCount<Note>(), 1);
        // This save succeeds, so reopening finds "kept" in the file.
        context.save();
    }
    ModelContainer reopened(noteSchema(), dir / "s.store");
    EXPECT_EQ(titles(reopened.mainContext().fetch<Note>()), Titles{"kept"});
}

TEST(Store, SqliteFailureDuringSaveRollsBackTheTransaction)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "s.store");
    auto& context = store.mainContext();
    context.insert(std::make_shared<Note>("first"));
    // A trigger of the test's own makes the second insert fail inside the transaction.
    {
        // A raw connection adds a trigger behind the container's back, making any insert of title
        // 'bad' abort.
        SQLite::Database raw((dir / "s.store").string(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON Note WHEN NEW.title = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    context.insert(std::make_shared<Note>("bad"));
    try {
        context.save();
        FAIL() << "save should fail";
    } catch (const StoreError& e) {
        // SQLite's message from RAISE reaches the StoreError's text.
        EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos);
    }
    EXPECT_TRUE(context.hasChanges());
    {
        SQLite::Database raw((dir / "s.store").string(), SQLite::OPEN_READWRITE);
        // Neither row is in the file: the row for "first" was written in the same transaction and
        // rolled back with it.
        EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM Note").getInt(), 0);
        raw.exec("DROP TRIGGER refuse");
    }
    // Once the cause is gone, saving again succeeds: the failed statement does not poison the next save.
    context.save();
    EXPECT_FALSE(context.hasChanges());
    SQLite::Database raw((dir / "s.store").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM Note").getInt(), 2);
}

TEST(Store, FileThatIsNoDatabaseFailsToOpenAndStaysUntouched)
{
    TempDir dir;
    // 5000 bytes that do not begin with SQLite's header, plus side files with made-up contents.
    const std::string garbage(5000, 'x');
    std::ofstream(dir / "default.store", std::ios::binary) << garbage;
    std::ofstream(dir / "default.store-wal", std::ios::binary) << "wal";
    std::ofstream(dir / "default.store-shm", std::ios::binary) << "shm";
    try {
        ModelContainer store(noteSchema(), dir / "default.store");
        FAIL() << "opened a file that is no database";
    } catch (const StoreError& e) {
        // 26 is SQLite's result code for a file that is not a database, matching the message
        // checked next.
        EXPECT_EQ(e.code(), 26);
        EXPECT_NE(std::string(e.what()).find("file is not a database"), std::string::npos);
    }
    // Nothing of it is touched: the side files may matter to whoever looks at the file later.
    EXPECT_EQ(parlane::testing::readFile(dir / "default.store"), garbage);
    EXPECT_EQ(parlane::testing::readFile(dir / "default.store-wal"), "wal");
    EXPECT_EQ(parlane::testing::readFile(dir / "default.store-shm"), "shm");
    // A missing folder is not created; opening fails with StoreError.
    EXPECT_THROW(ModelContainer(noteSchema(), dir / "missing-folder" / "default.store"), StoreError);
}

TEST(Store, FifoInPlaceOfTheFileIsRefusedAtOnceAsNoDatabase)
{
    TempDir dir;
    const auto file = dir / "default.store";
    parlane::testing::makeFifo(file);
    // Yields a value only if the open returns without blocking on the FIFO, which has no writer.
    const auto code = parlane::testing::returnsWithoutWaitingOn(file, [file] {
        try {
            ModelContainer store(noteSchema(), file);
            return 0;
        } catch (const StoreError& e) {
            // The FIFO is reported as unusable, with the same not-a-database code as a garbage
            // file.
            EXPECT_TRUE(e.fileIsUnusable()) << e.what();
            return e.code();
        }
    });
    ASSERT_TRUE(code) << "opening the store waited on the FIFO";
    EXPECT_EQ(*code, 26);
    // lstat looks at the path itself, showing the FIFO is still there and was not replaced.
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(Store, ALinkInPlaceOfTheFileIsNeverFollowed)
{
    TempDir dir;
    const auto file = dir / "default.store";
    {
        ModelContainer elsewhere(noteSchema(), dir / "elsewhere.store");
        elsewhere.mainContext().insert(std::make_shared<Note>("theirs"));
        elsewhere.mainContext().save();
    }
    // A fixed mode and the file's bytes, captured so the end of the test can show nothing behind
    // the link was changed.
    fs::permissions(dir / "elsewhere.store", fs::perms(0644));
    const auto theirs = parlane::testing::readFile(dir / "elsewhere.store");
    // What the store opens through its own place: a dangling link must not have SQLite make a file where it points.
    const auto opening = [file](const char* expected) {
        // Returns the open's fileIsUnusable, or nothing if the open does not end on its own.
        return parlane::testing::endsOnItsOwn([file, expected] {
            try {
                ModelContainer store(noteSchema(), file);
            } catch (const StoreError& e) {
                EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
                return e.fileIsUnusable();
            }
            ADD_FAILURE() << "opened through a link";
            return false;
        });
    };
    // One link points at a real database, the other into a folder that does not exist; both must
    // be refused without being followed.
    for (const fs::path& target : {dir / "elsewhere.store", dir / "unmounted/default.store"}) {
        SCOPED_TRACE(target.string());
        fs::create_symlink(target, file);
        const auto unusable = opening("file is not a database (a symbolic link, which is not followed)");
        ASSERT_TRUE(unusable) << "the open never ended";
        EXPECT_TRUE(*unusable) << "moved aside at start-up, as any file that is no database";
        // The link is removed so the next iteration can create one at the same path.
        fs::remove(file);
    }
    EXPECT_EQ(parlane::testing::readFile(dir / "elsewhere.store"), theirs);
    EXPECT_EQ(parlane::testing::modeOf(dir / "elsewhere.store"), 0644);
    // Following the dangling link would have made this folder or a file inside it.
    EXPECT_FALSE(fs::exists(dir / "unmounted"));
}

TEST(Store, InMemoryStoreWritesNoFile)
{
    TempDir dir;
    const auto previous = fs::current_path();
    // A file written under a relative name would land in the temp folder, which must stay empty.
    fs::current_path(dir.path());
    {
        auto store = ModelContainer::inMemory(noteSchema());
        store->mainContext().insert(std::make_shared<Note>("n"));
        store->mainContext().save();
        EXPECT_EQ(store->mainContext().fetchCount<Note>(), 1);
        EXPECT_FALSE(store->file());
    }
    // The working folder is restored before the emptiness check and before dir goes out of scope.
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The context's records and its connection's statement cache are guarded by nothing but this check.
TEST(Store, EveryCallFromAnotherThreadIsRefusedNamingTheCall)
{
    auto container = ModelContainer::inMemory(noteSchema());
    ModelContext& context = container->mainContext();
    auto saved = std::make_shared<Note>("saved");
    context.insert(saved);
    context.save();
    QObject receiver;

    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"ModelContext::insert", [&] { context.insert(std::make_shared<Note>("worker")); }},
        {"ModelContext::remove", [&] { context.remove(saved); }},
        {"ModelContext::fetch", [&] { context.fetch<Note>(); }},
        {"ModelContext::fetchCount", [&] { context.fetchCount<Note>(); }},
        {"ModelContext::save", [&] { context.save(); }},
        {"ModelContext::rollback", [&] { context.rollback(); }},
        {"ModelContext::hasChanges", [&] { (void)context.hasChanges(); }},
        {"ModelContext::injectFailure", [&] { context.injectFailure(StoreOperation::save); }},
        {"ModelContext::clearInjectedFailures", [&] { context.clearInjectedFailures(); }},
        {"ModelContext::observe", [&] { context.observe<Note>(&receiver, [] {}); }},
        {"A record's setter", [&] { saved->setTitle("edited on a worker"); }},
    };
    for (const auto& [name, call] : calls) {
        std::string error = "no error";
        // Each call runs on a fresh thread that is joined before the next, so error is never
        // shared by two threads at once.
        std::thread([&] {
            try {
                call();
            } catch (const std::logic_error& e) {
                error = e.what();
            }
        }).join();
        // rfind at position 0 checks that the message begins with the call's name; an unthrown
        // call leaves "no error" and fails.
        EXPECT_EQ(error.rfind(name + " was called off the thread that made the store", 0), 0u) << error;
    }
    EXPECT_EQ(saved->title(), "saved");
    EXPECT_FALSE(context.hasChanges()) << "the refused calls changed nothing";
    EXPECT_EQ(titles(context.fetch<Note>()), std::vector<std::string>{"saved"});
}

// Containers of one file share its connection, so a second one may only be opened where the first lives.
TEST(Store, AFileOpenOnOneThreadIsRefusedToAnotherWhileOtherFilesOpenThere)
{
    TempDir dir;
    ModelContainer store(noteSchema(), dir / "default.store");
    std::string refused = "no error";
    std::int64_t countOnWorker = -1;
    // The worker's open of a file the main thread holds throws logic_error; its own file works
    // there.
    std::thread([&] {
        try {
            ModelContainer again(noteSchema(), dir / "default.store");
        } catch (const std::logic_error& error) {
            refused = error.what();
        }
        // A store of the worker's own is the worker's to use.
        ModelContainer own(noteSchema(), dir / "worker.store");
        own.mainContext().insert(std::make_shared<Note>("on the worker"));
        own.mainContext().save();
        countOnWorker = own.mainContext().fetchCount<Note>();
    }).join();
    EXPECT_EQ(refused,
              "The store default.store is open on another thread; a worker hands its writes to the main "
              "context");
    EXPECT_EQ(countOnWorker, 1);
    // A second container on the main thread is allowed and sees no notes: the worker wrote only to
    // worker.store.
    ModelContainer sameThread(noteSchema(), dir / "default.store");
    EXPECT_EQ(sameThread.mainContext().fetchCount<Note>(), 0);
}

TEST(Store, ChangesAreSignalledOncePerTypeAndTurn)
{
    auto store = ModelContainer::inMemory(noteSchema());
    auto& context = store->mainContext();
    int calls = 0;
    // Keeps the connection so the test can disconnect later; the callback runs when events are
    // processed, not during the edits.
    auto observing = context.observe<Note>([&] { ++calls; });
    auto note = std::make_shared<Note>("n");
    context.insert(note);
    note->setTitle("m");
    note->setRank(3);
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    // An insert and two edits in one turn make a single call.
    EXPECT_EQ(calls, 1);
    // Setting rank to its current value is no change and signals nothing.
    note->setRank(3); // no real change
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    context.rollback();
    QCoreApplication::processEvents();
    // Rollback of the unsaved insert is itself a change and signals once.
    EXPECT_EQ(calls, 2);
    observing.disconnect();
    context.insert(std::make_shared<Note>("later"));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

namespace {

// The same table one version later: a field added and a migration that fills it for old rows.
class NoteV2 : public PersistentModel {
public:
    static const Entity& entity()
    {
        // Same table name as Note but only two fields: "title" is kept and "pinned" is new.
        static const Entity e = EntityBuilder<NoteV2>("Note", [] { return std::shared_ptr<NoteV2>(new NoteV2); })
                                    .field("title", &NoteV2::title_)
                                    .field("pinned", &NoteV2::pinned_)
                                    .build();
        return e;
    }
    const std::string& title() const { return title_; }
    const std::optional<bool>& pinned() const { return pinned_; }

private:
    // Unlike Note, this constructor does not count loaded.
    NoteV2() = default;
    std::string title_;
    std::optional<bool> pinned_;
};

} // namespace

TEST(Store, OpeningAnOlderStoreAddsFieldsAndRunsMigrationsOnce)
{
    TempDir dir;
    {
        ModelContainer store(noteSchema(), dir / "s.store");
        store.mainContext().insert(std::make_shared<Note>("old"));
        store.mainContext().insert(std::make_shared<Note>("pin me"));
        store.mainContext().save();
    }
    int runs = 0;
    // Version 2 with one migration keyed 2, run against the raw database once the "pinned" column
    // exists.
    Schema v2{2, {&NoteV2::entity()}, {{2, [&](SQLite::Database& db) {
                                            ++runs;
                                            db.exec("UPDATE Note SET pinned = 1 WHERE title = 'pin me'");
                                        }}}};
    // Opening twice shows the migration runs only on the first open; the second finds the store
    // already at version 2.
    for (int open = 0; open < 2; ++open) {
        ModelContainer store(v2, dir / "s.store");
        const auto notes = store.mainContext().fetch<NoteV2>();
        ASSERT_EQ(notes.size(), 2u);
        // Rows come back in insertion order: "old" is left absent and "pin me" reads true from the
        // stored 1.
        EXPECT_EQ(notes[0]->pinned(), std::nullopt);
        EXPECT_EQ(notes[1]->pinned(), true);
    }
    EXPECT_EQ(runs, 1);
    // A store written by a newer version is not opened by an older one.
    EXPECT_THROW(ModelContainer(noteSchema(), dir / "s.store"), StoreError);
}
