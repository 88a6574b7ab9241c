/*
 * Cancels any pending idle release when the normaliser is destroyed.
 */
#include "polish/TranscriptNormalizer.h"

namespace parlane {

TranscriptNormalizer::~TranscriptNormalizer()
{
    if (idleUnloadTask)
        idleUnloadTask->cancel();
}

} // namespace parlane
