// Counts the allocations each thread makes through operator new, for tests that check that a
// thread allocates nothing in a stretch of work. Linking allocation_count.cpp replaces the global
// operator new and delete of the executable.
#pragma once

#include <cstdint>

// Allocations made so far by the calling thread.
int64_t ThreadAllocations();
