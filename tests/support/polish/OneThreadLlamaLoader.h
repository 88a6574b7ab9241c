#pragma once
// llama.cpp on one thread: the tiny model gains nothing from more, and the machine is shared.

#include "polish/LocalPolishModel.h"

namespace parlane::testing {

class OneThreadLlamaLoader final : public LocalPolishModelLoader {
public:
    std::shared_ptr<LocalPolishModel> load(const std::filesystem::path& file, LocalPolishModel::Road road,
                                           const LocalModelParameters& parameters) override
    {
        auto oneThread = parameters;
        oneThread.threadCount = 1;
        return LocalPolishModelLoader::llama().load(file, road, oneThread);
    }
};

} // namespace parlane::testing
