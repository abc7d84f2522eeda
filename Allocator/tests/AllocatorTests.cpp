// Only built where the programs get mimalloc (builds without sanitizers).
#include <mimalloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The preference is in place before anything is allocated, and malloc, new and the standard
// containers all take their memory from mimalloc.
TEST(Allocator, ProgramsAllocateThroughMimallocInHugePages) {
    EXPECT_TRUE(mi_option_is_enabled(mi_option_large_os_pages));
    EXPECT_EQ(mi_option_get(mi_option_eager_commit_delay), 0);
    void* raw = std::malloc(100);
    auto boxed = std::make_unique<std::string>(4000, 'x');
    std::vector<int> many(1 << 20);
    EXPECT_TRUE(mi_is_in_heap_region(raw));
    EXPECT_TRUE(mi_is_in_heap_region(boxed->data()));
    EXPECT_TRUE(mi_is_in_heap_region(many.data()));
    std::free(raw);
}
