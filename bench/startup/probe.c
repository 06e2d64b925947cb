// Watches a screen area and prints each change of what it shows: milliseconds since the given
// start (CLOCK_REALTIME, ns), the mean colour and a hash of a sampled grid. Ends after `settle` ms
// without change once anything but the empty screen was seen, or after `limit` ms.
// Usage: probe START_NS X Y W H SETTLE_MS LIMIT_MS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  const int64_t start = atoll(argv[1]);
  const int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
  const int settle = atoi(argv[6]), limit = atoi(argv[7]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  uint64_t last = 0, first = 0;
  int64_t changed = now_ns();
  for (;;) {
    XImage* img = XGetImage(d, root, x, y, w, h, AllPlanes, ZPixmap);
    if (!img) return 1;
    uint64_t hash = 1469598103934665603ull, r = 0, g = 0, b = 0, n = 0;
    for (int j = 0; j < h; j += 6) {
      for (int i = 0; i < w; i += 6) {
        unsigned long p = XGetPixel(img, i, j);
        hash = (hash ^ p) * 1099511628211ull;
        r += (p >> 16) & 255, g += (p >> 8) & 255, b += p & 255, ++n;
      }
    }
    XDestroyImage(img);
    const int64_t t = now_ns();
    if (first == 0) first = hash;
    if (hash != last) {
      printf("%.1f %lu %lu %lu %016llx\n", (t - start) / 1e6, (unsigned long)(r / n),
             (unsigned long)(g / n), (unsigned long)(b / n), (unsigned long long)hash);
      fflush(stdout);
      last = hash;
      changed = t;
    }
    if (hash != first && (t - changed) / 1000000 >= settle) return 0;
    if ((t - start) / 1000000 >= limit) return 0;
    usleep(5000);
  }
}
