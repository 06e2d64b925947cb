/*
 * Reads the command-line options, builds the context on a separate thread with a large stack, and
 * ends the process directly without running destructors.
 */
#include "platform/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/app_config.h"

namespace halvex::startup {

namespace {

// Passed to the thread by address; it stays valid because create_context joins the thread before
// it returns.
struct ContextJob {
  const std::function<std::string()>* build;
  std::string failure;
};

}  // namespace

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  return options;
}

std::string create_context(const std::function<std::string()>& build) {
  ContextJob job{&build, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      +[](void* data) -> void* {
        pthread_setname_np(pthread_self(), "context-build");
        auto* job = static_cast<ContextJob*>(data);
        try {
          job->failure = (*job->build)();
        } catch (const std::exception& e) {
          // An exception becomes the failure text, so none escapes the thread.
          job->failure = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return job.failure;
}

void end_process(int code) {
  // _exit skips the C library's flushing, so buffered output is written here first.
  std::fflush(nullptr);
  _exit(code);
}

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(config::kFatalExitCode);
}

}  // namespace halvex::startup
