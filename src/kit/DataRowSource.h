#pragma once
// Rows a screen hands over whole, as row data: a new list resets the rows when it stands for other records,
// and only repaints them when the same records show other data.

#include "kit/ListRowSource.h"

#include <functional>
#include <vector>

namespace parlane {

class DataRowSource : public ListRowSource {
    Q_OBJECT
public:
    // `activate` gets the index of a clicked row.
    explicit DataRowSource(std::function<void(int)> activate, QObject* parent = nullptr)
        : ListRowSource(parent), activate_(std::move(activate))
    {
    }

    int rowCount() const override { return static_cast<int>(rows_.size()); }
    ListRowData row(int index) const override { return rows_[index]; }
    void activate(int index) override
    {
        if (activate_)
            activate_(index);
    }

    const std::vector<ListRowData>& rows() const { return rows_; }
    // `sameRecords`: the rows stand for the records shown now, in the same order.
    void setRows(std::vector<ListRowData> rows, bool sameRecords)
    {
        const bool sameData = sameRecords && rows == rows_;
        rows_ = std::move(rows);
        if (!sameRecords)
            notifyReset();
        else if (!sameData && !rows_.empty())
            notifyChanged(0, rowCount());
    }

private:
    std::function<void(int)> activate_;
    std::vector<ListRowData> rows_;
};

} // namespace parlane
