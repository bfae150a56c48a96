// The function pointer behind one seamed operation: it starts at the real implementation, and
// setting it to null restores that. Only os/ and services/ see this.
#pragma once

#include <atomic>

namespace tarvo {

template <typename Fn>
struct Seam {
    std::atomic<Fn> current;
    Fn real;

    Fn Get() const { return current.load(std::memory_order_acquire); }
    Fn Set(Fn fn) { return current.exchange(fn != nullptr ? fn : real, std::memory_order_acq_rel); }
};

}  // namespace tarvo
