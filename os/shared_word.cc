// The operations on a word shared by the processes of the machine: the processor's own
// interlocked instructions on the word's memory, sequentially consistent, with no system call.
#include <atomic>

#include "os/os.h"

namespace tarvo {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "a word shared between processes needs the processor's own interlocked operations");

uint64_t OsSharedWordLoad(uint64_t* word) {
    return std::atomic_ref<uint64_t>(*word).load(std::memory_order_seq_cst);
}

bool OsSharedWordCompareExchange(uint64_t* word, uint64_t* expected, uint64_t desired) {
    return std::atomic_ref<uint64_t>(*word).compare_exchange_strong(*expected, desired,
                                                                    std::memory_order_seq_cst);
}

}  // namespace tarvo
