/*
 * Checks that a live query over word replacements, sorted by original word, keeps a list of rows
 * in step with an unsaved context. The fixture builds the query, a function-backed row source that
 * reads the query's results by index, and a ListRows in a Dictionary column, and the query follows
 * that source. Tests add records through the context and settle the event loop before reading the
 * shown titles. They cover inserts, writes, deletes, rollback, how often the query runs, and which
 * notices the source emits.
 */
#include "model/WordReplacement.h"
#include "kit/FunctionRowSource.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/LiveQuery.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

class LiveQueryTest : public WidgetTest {
protected:
    using Query = LiveQuery<WordReplacement>;

    // Members are built in declaration order, so query exists before source's lambdas capture
    // this. The lambdas read query.results() on every call, so the row count and row text come
    // from the latest run.
    LiveQueryTest()
        : query(context(), platform::FetchDescriptor<WordReplacement>().sortBy("originalWord")),
          source({[this] { return static_cast<int>(query.results().size()); },
                  [this](int i) {
                      const auto& r = *query.results()[i];
                      return ListRowData{QString::fromStdString(r.originalWord()),
                                         {},
                                         QString::fromStdString(r.replacementWord())};
                  },
                  {},
                  {}})
    {
        query.follow(&source);
        column.addContent(rows = new ListRows(&source));
        showAt(&column, {296, 400});
    }

    std::shared_ptr<WordReplacement> add(const char* heard, const char* meant)
    {
        // The record is inserted without a save. The returned pointer lets a test edit or remove
        // it later.
        auto record = std::make_shared<WordReplacement>(heard, meant, true, false, true);
        context().insert(record);
        return record;
    }

    QStringList shown() { return rows->shownTexts(); }

    Query query;
    FunctionRowSource source;
    ListColumn column{"Dictionary"};
    ListRows* rows = nullptr;
};

TEST_F(LiveQueryTest, UnsavedInsertsWritesAndDeletesShowAfterOneTurn)
{
    auto alpha = add("alpha", "Alpha");
    EXPECT_TRUE(shown().isEmpty()); // the signal arrives on the next turn
    settle();
    EXPECT_EQ(shown(), QStringList{"alpha"});
    auto gamma = add("gamma", "Gamma");
    settle();
    EXPECT_EQ(shown(), (QStringList{"alpha", "gamma"}));

    gamma->setOriginalWord("beta");
    settle();
    EXPECT_EQ(shown(), (QStringList{"alpha", "beta"}));

    context().remove(alpha);
    settle();
    EXPECT_EQ(shown(), QStringList{"beta"});
    EXPECT_FALSE(std::filesystem::exists(storeFile()) && context().hasChanges() == false);
}

TEST_F(LiveQueryTest, WritesInOneTurnRunTheQueryOnce)
{
    auto record = add("one", "One");
    settle();
    // runs() is sampled only after the insert has settled, so only the three setters below are
    // counted. The second settle shows that no further run is left queued.
    const int before = query.runs();
    record->setOriginalWord("two");
    record->setReplacementWord("Two");
    record->setHitCount(3);
    settle();
    settle();
    // Three writes in one turn give before + 1, not before + 3.
    EXPECT_EQ(query.runs(), before + 1);
    EXPECT_EQ(shown(), QStringList{"two"});
}

TEST_F(LiveQueryTest, RollbackPutsTheListBack)
{
    add("kept", "Kept");
    context().save();
    settle();
    auto added = add("dropped", "Dropped");
    settle();
    EXPECT_EQ(shown(), (QStringList{"dropped", "kept"}));
    // Only the record saved before the rollback survives it.
    context().rollback();
    settle();
    EXPECT_EQ(shown(), QStringList{"kept"});
}

TEST_F(LiveQueryTest, TheRowsHearWhatChanged)
{
    std::vector<std::string> notices;
    QObject::connect(&source, &ListRowSource::rowsInserted,
                     [&](int f, int n) { notices.push_back("+" + std::to_string(f) + "x" + std::to_string(n)); });
    QObject::connect(&source, &ListRowSource::rowsRemoved,
                     [&](int f, int n) { notices.push_back("-" + std::to_string(f) + "x" + std::to_string(n)); });
    QObject::connect(&source, &ListRowSource::reset, [&] { notices.push_back("reset"); });
    auto b = add("b", "B");
    settle();
    auto a = add("a", "A");
    settle();
    context().remove(b);
    settle();
    a->setOriginalWord("z");
    settle();
    // Trace: b inserts at 0 (+0x1). a sorts before b, so it also inserts at 0 (+0x1). Removing b
    // takes index 1 (-1x1). Renaming the only row, a, to z moves nothing, so there is no notice.
    EXPECT_EQ(notices, (std::vector<std::string>{"+0x1", "+0x1", "-1x1"}));
    b = add("c", "C");
    auto d = add("d", "D");
    settle();
    a->setOriginalWord("b");
    settle();
    // Renaming z to b moves that row from the end of c, d, z to the front. The last notice for the
    // move is a reset.
    EXPECT_EQ(notices.back(), "reset");
}

} // namespace
} // namespace parlane
