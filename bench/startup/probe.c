// Watches a screen area and prints each change of what it shows: milliseconds since the given
// start (CLOCK_REALTIME, ns), the mean colour and a hash of every pixel. Ends after `settle` ms
// without change once anything but the empty screen was seen, or after `limit` ms. With a
// directory as last argument it also writes each new picture there as NN-MS.ppm, once it ends, so
// the writing does not slow the sampling.
// Usage: probe START_NS X Y W H SETTLE_MS LIMIT_MS [FRAMES_DIR]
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

enum { MAX_FRAMES = 64 };

static void write_ppm(const char* dir, int index, double ms, XImage* img, int w, int h) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%02d-%05.0f.ppm", dir, index, ms);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const unsigned long p = XGetPixel(img, i, j);
      const unsigned char rgb[3] = {(p >> 16) & 255, (p >> 8) & 255, p & 255};
      fwrite(rgb, 1, 3, f);
    }
  }
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) return 2;
  const int64_t start = atoll(argv[1]);
  const int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
  const int settle = atoi(argv[6]), limit = atoi(argv[7]);
  const char* frames = argc == 9 ? argv[8] : NULL;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  uint64_t last = 0, first = 0;
  int64_t changed = now_ns();
  XImage* kept[MAX_FRAMES];
  double kept_ms[MAX_FRAMES];
  int nkept = 0;
  for (;;) {
    XImage* img = XGetImage(d, root, x, y, w, h, AllPlanes, ZPixmap);
    if (!img) return 1;
    // Every pixel counts: a line of small text on a dark page barely moves the mean colour.
    uint64_t hash = 1469598103934665603ull, r = 0, g = 0, b = 0, n = 0;
    const int direct = img->bits_per_pixel == 32;
    for (int j = 0; j < h; ++j) {
      const uint32_t* row = (const uint32_t*)(img->data + (size_t)j * img->bytes_per_line);
      for (int i = 0; i < w; ++i) {
        const unsigned long p = (direct ? row[i] : XGetPixel(img, i, j)) & 0xffffff;
        hash = (hash ^ p) * 1099511628211ull;
        r += (p >> 16) & 255, g += (p >> 8) & 255, b += p & 255, ++n;
      }
    }
    const int64_t t = now_ns();
    if (first == 0) first = hash;
    if (hash != last) {
      const double ms = (t - start) / 1e6;
      printf("%.1f %lu %lu %lu %016llx\n", ms, (unsigned long)(r / n), (unsigned long)(g / n),
             (unsigned long)(b / n), (unsigned long long)hash);
      fflush(stdout);
      last = hash;
      changed = t;
      if (frames && nkept < MAX_FRAMES) {
        kept_ms[nkept] = ms;
        kept[nkept++] = img;
        img = NULL;
      }
    }
    if (img) XDestroyImage(img);
    if ((hash != first && (t - changed) / 1000000 >= settle) || (t - start) / 1000000 >= limit)
      break;
    usleep(5000);
  }
  for (int k = 0; k < nkept; ++k) {
    write_ppm(frames, k, kept_ms[k], kept[k], w, h);
    XDestroyImage(kept[k]);
  }
  return 0;
}
