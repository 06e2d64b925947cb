/*
 * Checks that create_context runs its build on another thread with at least 8 MiB of stack and
 * passes its failure text back, and that read_options reads only "--automation".
 */
#include "platform/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace halvex::startup {
namespace {

TEST(Startup, TheContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  const std::string failure = create_context([&] {
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's actual stack size.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return std::string();
  });
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(other_thread);
  // EXPECT_GE still passes if the reported size is larger than the size requested.
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_EQ(create_context([] { return std::string("the embedded front end is missing"); }),
            "the embedded front end is missing");
}

TEST(Startup, OnlyTheAutomationFlagIsRead) {
  char name[] = "halvex-presenter", flag[] = "--automation", other[] = "--verbose";
  char* with[] = {name, other, flag};
  char* without[] = {name, other};
  // argc counts the program name, so 3 covers every entry of with.
  EXPECT_TRUE(read_options(3, with).automation);
  EXPECT_FALSE(read_options(2, without).automation);
}

}  // namespace
}  // namespace halvex::startup
