// The allocator's setting for a long run that prints a DANFE per invoice:
// each print allocates and frees page-sized bitmaps and buffers of several
// megabytes. With the C library's defaults each of them is mapped and
// unmapped again, and the top of the heap is handed back to the kernel after
// every invoice, so every print pays page faults and TLB flushes (about a
// quarter of the e-mail pass). Keeping freed memory for reuse bounds the
// process's size by its peak use instead.
#pragma once

namespace vrel {

// Blocks below 32 MB come from the heap, and the heap keeps up to 64 MB of
// free memory at its top. Called once at start-up, before the first print.
void KeepFreedMemoryForReuse();

}  // namespace vrel
