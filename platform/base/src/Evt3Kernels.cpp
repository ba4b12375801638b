/*
 * Picks the decoding loop that runWords uses, by processor and by mode. One scalar loop is built
 * twice, plainly and with bit-manipulation instructions enabled, and stands in a table beside the
 * AVX-512 kernels. The processor is examined once, on first use; the result sets the starting
 * table row and caps what useKernel may select.
 */
#include "Evt3Kernels.h"

#include <atomic>

#include "Evt3WordMachine.h"

namespace orvane::evt3 {

namespace {

#define ORVANE_BITOPS_TARGET __attribute__((target("popcnt,bmi,bmi2,lzcnt")))

template <Mode M>
size_t portableKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out) {
    return scalarLoop<M>(r, g, p, words, out);
}

// scalarLoop is always inlined, so its body is compiled here for this target and its popcounts can
// become single instructions.
template <Mode M>
ORVANE_BITOPS_TARGET size_t bitOpsKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words,
                                         Output& out) {
    return scalarLoop<M>(r, g, p, words, out);
}

using KernelFunction = size_t (*)(Registers&, const Geometry&, const unsigned char*, size_t, Output&);

struct KernelSet {
    KernelFunction deliver;
    KernelFunction count;
    KernelFunction scan;
};

// Indexed by the Kernel value, so the rows must keep the enum's order.
const KernelSet kKernels[] = {
    {portableKernel<Mode::Deliver>, portableKernel<Mode::Count>, portableKernel<Mode::Scan>},
    {bitOpsKernel<Mode::Deliver>, bitOpsKernel<Mode::Count>, bitOpsKernel<Mode::Scan>},
    {avx512DeliverKernel, avx512CountKernel, avx512ScanKernel},
};

Kernel detectKernel() {
    __builtin_cpu_init();
    // Every processor with BMI2 also has LZCNT (which not every compiler can ask about here).
    const bool bitOps =
        __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    // Tested before AVX-512 because runWords uses the BitOps row for short input while the AVX-512
    // row is active.
    if (!bitOps) return Kernel::Portable;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi2") &&
                        __builtin_cpu_supports("avx512bitalg");
    return avx512 ? Kernel::Avx512 : Kernel::BitOps;
}

std::atomic<const KernelSet*>& activeKernels() {
    static std::atomic<const KernelSet*> active{&kKernels[static_cast<int>(bestKernel())]};
    return active;
}

}  // namespace

size_t runWords(Mode mode, Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out) {
    // Relaxed order is enough: the pointer leads to constant tables, so no other data has to
    // become visible with it.
    const KernelSet* active = activeKernels().load(std::memory_order_relaxed);
    // Too few words for a block (a seek decodes word by word): the scalar loop without the
    // block kernel's set-up.
    const KernelSet& kernels = words < kBlockWords && active == &kKernels[static_cast<int>(Kernel::Avx512)]
                                   ? kKernels[static_cast<int>(Kernel::BitOps)]
                                   : *active;
    switch (mode) {
        case Mode::Deliver:
            return kernels.deliver(r, g, p, words, out);
        case Mode::Count:
            return kernels.count(r, g, p, words, out);
        case Mode::Scan:
            break;
    }
    return kernels.scan(r, g, p, words, out);
}

Kernel bestKernel() {
    static const Kernel best = detectKernel();
    return best;
}

bool useKernel(Kernel kernel) {
    // Kernel values rise with what the processor must support. Where the best is BitOps (1),
    // asking for Avx512 (2) returns false and leaves the active row as it was.
    if (static_cast<int>(kernel) > static_cast<int>(bestKernel())) return false;
    activeKernels().store(&kKernels[static_cast<int>(kernel)], std::memory_order_relaxed);
    return true;
}

}  // namespace orvane::evt3
