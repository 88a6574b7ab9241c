#include "polish/TranscriptNormalizer.h"

namespace parlane {

namespace {
TranscriptNormalizer*& sharedSlot()
{
    static TranscriptNormalizer* normalizer = nullptr;
    return normalizer;
}
} // namespace

TranscriptNormalizer::~TranscriptNormalizer()
{
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
    if (idleUnloadTask)
        idleUnloadTask->cancel();
}

TranscriptNormalizer* TranscriptNormalizer::shared()
{
    return sharedSlot();
}
void TranscriptNormalizer::setShared(TranscriptNormalizer* normalizer)
{
    sharedSlot() = normalizer;
}

} // namespace parlane
