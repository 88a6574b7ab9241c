#pragma once
// llama.cpp on a fixed number of threads, one unless given: the tiny model gains nothing from more, and the
// machine is shared. A test of the decode threads themselves gives another count.

#include "polish/LocalPolishModel.h"

namespace parlane::testing {

class FixedThreadsLlamaLoader final : public LocalPolishModelLoader {
public:
    explicit FixedThreadsLlamaLoader(int threads = 1) : threads_(threads) {}

    std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                           const LocalModelParameters& parameters) override
    {
        auto fixed = parameters;
        fixed.threadCount = threads_;
        return LocalPolishModelLoader::llama().load(file, road, fixed);
    }

private:
    int threads_;
};

} // namespace parlane::testing
