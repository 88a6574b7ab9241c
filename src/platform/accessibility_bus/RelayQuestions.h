#pragma once
// The calls from the bus that the relay answers on the toolkit's behalf (BusRelay.h says why), as they are read from
// the bus and handed to what answers them (RelayAnswers): a text's ScrollSubstringTo and its items by an end form or a
// granularity, and the questions a screen reader asks of a table's selection, of its cells and of its children; and the
// toolkit's answer to GetInterfaces, with the selection added to a table's.

#include "platform/accessibility_bus/MessageFraming.h"
#include "platform/accessibility_bus/TextBoundary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace parlane::platform {

// A screen reader's call to bring the characters [start, end) of the text at `path` (as the toolkit's bridge names
// its objects) into view.
struct TextScroll {
    std::string path;
    std::int32_t start = 0;
    std::int32_t end = 0;
};
// Given once, from any thread: whether the text was brought into view; none where there is no such text (an error to
// the screen reader). Never given (dropped): false.
using ScrollAnswer = std::function<void(std::optional<bool>)>;
// Called on the relay's thread, with none of its locks held; it must not wait for the answer.
using TextScroller = std::function<void(const TextScroll&, ScrollAnswer)>;

// A screen reader's question about the text at `path`: its item before, at or after `offset` by `boundary`.
struct TextQuestion {
    std::string path;
    TextItem which = TextItem::at;
    std::int32_t offset = 0;
    TextBoundary boundary = TextBoundary::character;
};
// The item's text (UTF-8) and where it starts and ends (-1 where there is none).
struct TextReply {
    std::string text;
    std::int32_t start = -1;
    std::int32_t end = -1;
};
// Given once, from any thread; none (or never given): no such text, an error to the screen reader.
using TextAnswer = std::function<void(std::optional<TextReply>)>;
// Called on the relay's thread, with none of its locks held; it must not wait for the answer.
using TextReader = std::function<void(const TextQuestion&, TextAnswer)>;

// A screen reader's question about the table at `path`: of its selection, how many of its children are selected, the
// `index`th selected child, or whether its child `index` is selected; of its cell at `row` and `column`, how many rows
// or columns it spans, or whether it is selected; where its child `index` is, and what it spans; or (of any object,
// which may be no table) what its children are, or whether it is a table at all (any other call of the Table interface,
// or of its properties, which Qt 6.4's bridge answers for a table's cell too, reading a table it does not have).
struct TableQuestion {
    enum class Asked {
        count,
        selectedChild,
        childSelected,
        rowExtent,
        columnExtent,
        cellSelected,
        childExtents,
        children,
        table
    };
    std::string path;
    Asked asked = Asked::count;
    std::int32_t index = 0;
    std::int32_t row = 0;
    std::int32_t column = 0;
};
// Kept with an answer until the relay has written it to the bus, or never will (dropped, the bus gone, the relay
// ended): `done` runs then, once, on the thread that lets it go last (the relay's, mostly), with none of the relay's
// locks held.
class Delivery {
public:
    explicit Delivery(std::function<void()> done) : done_(std::move(done)) {}
    ~Delivery()
    {
        if (done_)
            done_();
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    std::function<void()> done_;
};

// What was asked: the count, whether the child or cell is selected, the selected child's path (as the bridge names
// it), the cell's place and how many rows and columns it spans; the children's paths, in order, each ended by a NUL
// (one string: a table's may be 100,000), and what is told once they reach the bus.
struct TableReply {
    std::int32_t count = 0;
    bool selected = false;
    std::string child;
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t rowExtent = 0;
    std::int32_t columnExtent = 0;
    std::string children = {};
    std::shared_ptr<Delivery> delivery = {};
};
// Given once, from any thread; none (or never given): no such table or child, an error to the screen reader; of the
// children, the call passes to the toolkit instead. Whether it is a table: any reply passes the call to the toolkit.
using TableAnswer = std::function<void(std::optional<TableReply>)>;
// Called on the relay's thread, with none of its locks held; it must not wait for the answer.
using TableReader = std::function<void(const TableQuestion&, TableAnswer)>;

// Which of a screen reader's questions about a table the relay hands its table reader; the rest pass to the toolkit.
// Each stands for a fault of its own in the toolkit's bridge, and is asked for where the bridge has that fault.
struct TablesAnswered {
    bool selection = true; // the selection, added to what a table offers, and read
    bool cells = true;     // the calls about one cell
    bool children = true;  // the children of an object the toolkit said is a table
};

namespace relay {

inline constexpr const char* kSelection = "org.a11y.atspi.Selection";
inline constexpr const char* kTable = "org.a11y.atspi.Table";

// The text and the characters a Text.ScrollSubstringTo call names; none where it is not one as the bus's screen readers
// make it, which the toolkit is left to answer.
std::optional<TextScroll> textScrollIn(const MessageFraming::Head& head, std::string_view bytes);

// The question a screen reader's call asks of a text that the toolkit's bridge answers amiss: an item by AT-SPI's word,
// sentence or line end (GetTextBeforeOffset, GetTextAtOffset, GetTextAfterOffset), which Qt 6.4's bridge asks its text
// by the start form, or by a granularity (GetStringAtOffset), which it does not answer; none where it is none of those.
std::optional<TextQuestion> textQuestionIn(const MessageFraming::Head& head, std::string_view bytes);

// The question a screen reader's call asks of a table's selection or of one of its cells, or of any object's children,
// as libatspi asks it; none where it is not one.
std::optional<TableQuestion> tableQuestionIn(const MessageFraming::Head& head, std::string_view bytes);
// Whether `asked` is among what `answered` hands the table reader (a table's children: where `table`, the object the
// question names is one the toolkit said is a table).
bool handedOver(TableQuestion::Asked asked, const TablesAnswered& answered, bool table);

// Whether the toolkit's answer (`bytes`) to the bus's `member` call of Accessible says its object is a table: its
// interfaces (GetInterfaces) name the Table interface, or its role (GetRole, GetRoleName) is the table's.
bool saysTable(std::string_view member, std::string_view bytes);

// The toolkit's answer to Accessible.GetInterfaces (`bytes`), with the selection added where it says a table; empty
// where it is left as it is.
std::string withSelection(std::string_view bytes, std::uint32_t serial);

// The toolkit's answer to Accessible.GetRole or GetRoleName (`bytes`) as a menu's role (MenuRoles.h); empty where it
// is no such answer (an error).
std::string asMenu(std::string_view bytes, std::uint32_t serial);

} // namespace relay
} // namespace parlane::platform
