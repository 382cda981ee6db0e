/*
 * Asks glibc to release free heap memory; without glibc the body is empty.
 */
#include "base/memorytrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void GiveFreedMemoryBack()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
