/*
 * Passes reads through to the wrapped stream and, once armed, records short ones and throws on the
 * 1025th empty read running.
 */
#include "editing/ReadWatch.h"

namespace tw6::maker {

int ReadWatch::read(void* destBuffer, int maxBytesToRead) {
    const int got = inner_->read(destBuffer, maxBytesToRead);
    if (!armed_) return got;
    if (got < maxBytesToRead) cameShort_ = true;
    if (got > 0) {
        idleReads_ = 0;
    } else if (++idleReads_ > kMostIdleReads) {
        throw ReadMadeNoProgress{};
    }
    return got;
}

}  // namespace tw6::maker
