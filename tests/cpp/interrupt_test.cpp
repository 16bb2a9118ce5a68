// An interrupted run stops writing its report.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "util.hpp"

using namespace tarnwick;

// Setting the flag between two writes makes the second write fail with the outermost error
// "interrupted", and the sink keeps only the first text.
TEST(Interrupt, WriterStopsOnceTheFlagIsSet) {
    std::atomic<bool> stop{false};
    std::string sink;
    Writer out(&sink);
    out.stop_when(&stop);
    EXPECT_TRUE(out.write("before "));
    stop = true;
    auto st = out.write("after");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().outermost(), "interrupted");
    EXPECT_EQ(sink, "before ");
}
