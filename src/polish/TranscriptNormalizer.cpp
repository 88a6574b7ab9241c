#include "polish/TranscriptNormalizer.h"

namespace parlane {

namespace {
TranscriptNormalizer*& sharedNormalizer()
{
    static TranscriptNormalizer* normalizer = nullptr;
    return normalizer;
}
} // namespace

TranscriptNormalizer::~TranscriptNormalizer()
{
    if (sharedNormalizer() == this)
        sharedNormalizer() = nullptr;
    if (idleUnloadTask)
        idleUnloadTask->cancel();
}

TranscriptNormalizer* TranscriptNormalizer::shared()
{
    return sharedNormalizer();
}
void TranscriptNormalizer::setShared(TranscriptNormalizer* normalizer)
{
    sharedNormalizer() = normalizer;
}

} // namespace parlane
