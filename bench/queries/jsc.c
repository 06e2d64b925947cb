// Runs a script in JavaScriptCore, the desktop program's engine, then prints the value of an
// expression as a string. A bare context has no `performance`, so the clock is provided: the
// wall clock, or with "cpu" the processor time this thread used, which leaves out the time it
// waited for a core on a loaded machine.
// Usage: jsc-run SCRIPT_FILE EXPRESSION [cpu]
#include <JavaScriptCore/JavaScript.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static clockid_t clock_id = CLOCK_MONOTONIC;

static JSValueRef now_ms(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                         const JSValueRef argv[], JSValueRef* exception) {
  (void)function, (void)self, (void)argc, (void)argv, (void)exception;
  struct timespec t;
  clock_gettime(clock_id, &t);
  return JSValueMakeNumber(ctx, (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6);
}

static char* read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text && fread(text, 1, (size_t)size, f) != (size_t)size) {
    free(text);
    text = NULL;
  }
  fclose(f);
  if (text) text[size] = '\0';
  return text;
}

/** Evaluates `source`; prints its value when `print` is set, or the exception it threw. */
static int run(JSGlobalContextRef ctx, const char* source, int print) {
  JSStringRef script = JSStringCreateWithUTF8CString(source);
  JSValueRef exception = NULL;
  JSValueRef value = JSEvaluateScript(ctx, script, NULL, NULL, 1, &exception);
  JSStringRelease(script);
  if (!exception && !print) return 0;
  JSStringRef text = JSValueToStringCopy(ctx, exception ? exception : value, NULL);
  const size_t most = JSStringGetMaximumUTF8CStringSize(text);
  char* out = malloc(most);
  JSStringGetUTF8CString(text, out, most);
  JSStringRelease(text);
  fprintf(exception ? stderr : stdout, "%s\n", out);
  free(out);
  return exception ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[3], "cpu") == 0)) {
    fprintf(stderr, "usage: jsc-run SCRIPT_FILE EXPRESSION [cpu]\n");
    return 2;
  }
  if (argc == 4) clock_id = CLOCK_THREAD_CPUTIME_ID;
  char* source = read_file(argv[1]);
  if (!source) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  JSGlobalContextRef ctx = JSGlobalContextCreate(NULL);
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSObjectRef performance = JSObjectMake(ctx, NULL, NULL);
  JSStringRef name = JSStringCreateWithUTF8CString("now");
  JSObjectSetProperty(ctx, performance, name, JSObjectMakeFunctionWithCallback(ctx, name, now_ms),
                      kJSPropertyAttributeNone, NULL);
  JSStringRelease(name);
  name = JSStringCreateWithUTF8CString("performance");
  JSObjectSetProperty(ctx, global, name, performance, kJSPropertyAttributeNone, NULL);
  JSStringRelease(name);
  int failed = run(ctx, source, 0);
  free(source);
  if (!failed) failed = run(ctx, argv[2], 1);
  JSGlobalContextRelease(ctx);
  return failed;
}
