// SPDX-License-Identifier: Apache-2.0
// Huge pages for the few large buffers that are filled whole: the file's
// text and the tree's blocks. A buffer on them costs one page fault per
// 2 MiB instead of one per 4 KiB, and faults are most of what filling
// fresh memory costs the system. Advice only: where the kernel's huge
// pages are off, nothing changes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace quorin {

// The size of a huge page on x86-64 and on arm64 with 4 KiB pages.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Offers the kernel huge pages for those that lie wholly inside the
// `bytes` at `at`: a huge page is resident whole once touched, so a part
// of one at either end stays on small pages.
inline void advise_huge_pages(void* at, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t first =
      (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace quorin
