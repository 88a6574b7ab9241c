#pragma once
// A fetch that follows the store: it runs again whenever the main context signals a change of its record type
// (inserts, edits and deletes, saved or not, and rollbacks; once per event-loop turn) and tells the rows
// that show it what happened: rows inserted or removed in one place, every row changed, or a reset.

#include "platform/log/Logger.h"
#include "platform/store/ModelContext.h"
#include "kit/ListRowSource.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <vector>

namespace parlane {

class LiveQueryBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // How many times the fetch ran.
    int runs() const { return runs_; }
    // Rows that show the results hear of each change.
    void follow(ListRowSource* rows) { rows_ = rows; }

signals:
    void changed();

protected:
    // Tells the followed rows how the list of record identities went from `before` to `after`.
    void announce(const std::vector<const void*>& before, const std::vector<const void*>& after);
    int runs_ = 0;

private:
    QPointer<ListRowSource> rows_;
};

template <class M>
class LiveQuery : public LiveQueryBase {
public:
    LiveQuery(platform::ModelContext& context, platform::FetchDescriptor<M> descriptor = {}, QObject* parent = nullptr)
        : LiveQueryBase(parent), context_(context), descriptor_(std::move(descriptor))
    {
        context_.observe<M>(this, [this] { rerun(); });
        fetch();
    }

    const std::vector<std::shared_ptr<M>>& results() const { return results_; }

    void setDescriptor(platform::FetchDescriptor<M> descriptor)
    {
        descriptor_ = std::move(descriptor);
        rerun();
    }

    // Fetches again and announces the difference.
    void rerun()
    {
        const std::vector<const void*> before = identities();
        fetch();
        announce(before, identities());
        emit changed();
    }

private:
    void fetch()
    {
        ++runs_;
        try {
            results_ = context_.template fetch<M>(descriptor_);
        } catch (const std::exception& error) {
            // A list that cannot be read keeps what it showed.
            platform::Logger("StudioKit").error(std::string("live query failed: ") + error.what());
        }
    }

    std::vector<const void*> identities() const
    {
        std::vector<const void*> out;
        out.reserve(results_.size());
        for (const auto& record : results_)
            out.push_back(record.get());
        return out;
    }

    platform::ModelContext& context_;
    platform::FetchDescriptor<M> descriptor_;
    std::vector<std::shared_ptr<M>> results_;
};

} // namespace parlane
