// zeroed_memory.h: zero-filled memory for the lookups' tables,
// on 2 MB pages where the system grants them and they pay.
//
// A table of a large x is tens or hundreds of megabytes probed at random:
// on 4 KB pages nearly every probe also misses the address cache, and the
// page walk costs about as much as the line. Blocks that large are mapped
// from the kernel, which hands them already zero, so the table needs no
// pass to clear it. (calloc() would not do: once R has freed a large
// vector, glibc serves blocks of up to 32 MB from its heap and clears them
// by hand.)
//
// Blocks of up to 32 MB (x of up to about 1.4 million texts) are offered
// for huge pages. Past that, the kernel's zeroing of fresh 2 MB pages costs
// more than their shorter page walks save.
// A system that refuses huge pages, or has none, changes the speed and
// nothing else.

#ifndef KAVRO_ZEROED_MEMORY_H
#define KAVRO_ZEROED_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kavro {

class ZeroedMemory {
public:
    ZeroedMemory() = default;
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;
    ~ZeroedMemory() { release(); }

    // Gives the block back; the object may allocate again.
    void release() {
#if defined(__linux__)
        if (mapped_ != 0) {
            munmap(block_, mapped_);
        } else {
            std::free(block_);
        }
#else
        std::free(block_);
#endif
        block_ = nullptr;
        mapped_ = 0;
        bytes_ = 0;
    }

    // The bytes asked for by the block held, 0 when none is.
    std::size_t bytes() const { return bytes_; }

    // bytes of zeros, aligned to a cache line (64 bytes); nullptr when they
    // cannot be had. Called once, or again after release().
    void* allocate(std::size_t bytes) {
#if defined(__linux__)
        if (bytes >= kMappedFrom) {
            void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) return nullptr;
            block_ = block;
            mapped_ = bytes;
            bytes_ = bytes;
#if defined(MADV_HUGEPAGE)
            // The kernel backs the whole 2 MB pages within the range.
            if (bytes <= kHugePagesUpTo) madvise(block, bytes, MADV_HUGEPAGE);
#endif
            return block;
        }
#endif
        if (bytes > SIZE_MAX - kLine) return nullptr;
        block_ = std::calloc(bytes + kLine, 1);
        if (block_ == nullptr) return nullptr;
        bytes_ = bytes;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block_);
        return reinterpret_cast<void*>((start + kLine - 1) & ~static_cast<std::uintptr_t>(kLine - 1));
    }

    // From how many bytes a block is mapped from the kernel: a huge page.
    static constexpr std::size_t kMappedFrom = std::size_t{2} << 20;

private:
    static constexpr std::size_t kHugePagesUpTo = std::size_t{32} << 20;
    static constexpr std::size_t kLine = 64;
    void* block_ = nullptr;
    std::size_t mapped_ = 0;   // the length of a mapped block; 0: from calloc()
    std::size_t bytes_ = 0;
};

} // namespace kavro

#endif
