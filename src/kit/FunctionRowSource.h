#pragma once
// Rows given by functions: enough for most screens.

#include "kit/ListRowSource.h"

#include <functional>

namespace parlane {

class FunctionRowSource : public ListRowSource {
    Q_OBJECT
public:
    struct Functions {
        std::function<int()> count;
        std::function<ListRowData(int)> row;
        std::function<void(int)> activate;
        std::function<void(int, QMenu*)> contextMenu;
        // What a screen reader says of a row, when it is not the row's texts as they show.
        std::function<QString(int)> accessibleText = {};
    };

    explicit FunctionRowSource(Functions functions, QObject* parent = nullptr)
        : ListRowSource(parent), f_(std::move(functions))
    {
    }

    int rowCount() const override { return f_.count ? f_.count() : 0; }
    ListRowData row(int index) const override { return f_.row(index); }
    QString accessibleText(int index) const override
    {
        return f_.accessibleText ? f_.accessibleText(index) : ListRowSource::accessibleText(index);
    }
    void activate(int index) override
    {
        if (f_.activate)
            f_.activate(index);
    }
    void fillContextMenu(int index, QMenu* menu) override
    {
        if (f_.contextMenu)
            f_.contextMenu(index, menu);
    }

private:
    Functions f_;
};

} // namespace parlane
