#pragma once
#include "config/atomicfile.h"

#include <utility>

// Makes every atomic settings write do `hook` instead of its device write (a full disk, say) for one
// test, and restores the real write afterwards.
class ScopedWriteHook {
public:
    explicit ScopedWriteHook(TAtomicWriteHook hook) : m_previous(SetAtomicWriteHookForTests(std::move(hook)))
    {}
    ~ScopedWriteHook() { SetAtomicWriteHookForTests(std::move(m_previous)); }

private:
    TAtomicWriteHook m_previous;
};
