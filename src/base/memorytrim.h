#pragma once

// Hands memory the allocator keeps after frees back to the system, where the C library can: glibc keeps
// freed heap, so without this the resident size stays at a burst's peak. Linux with glibc only; on
// other platforms (a Windows build: the process heap gives pages back itself) it does nothing.
void GiveFreedMemoryBack();
