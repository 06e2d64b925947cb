// Watches a screen area and prints each change of what it shows: milliseconds since the start,
// the mean colour, a hash of every pixel, and the shares (per mille) of black and of white pixels.
// Ends after SETTLE_MS without change once anything but the first picture was seen (with --drawn,
// once a drawn picture has stood that long), or after LIMIT_MS. With a directory as last argument
// it also writes each new picture there as NN-MS.ppm, once it ends, so the writing does not slow
// the sampling.
//
// Usage: screen-probe [options] START_NS X Y W H SETTLE_MS LIMIT_MS [FRAMES_DIR]
//   START_NS        the start (CLOCK_REALTIME, ns); ignored with --key
//   --key KEYS      once the area has shown its first picture (see --steady), press and release
//                   KEYS with XTEST (X keysym names joined by '+': Right, Next, ctrl+Right) into
//                   the focused window and time from that instant; it is printed first, as
//                   "# key NS", and the picture before it gets a negative time
//   --steady MS     with --key, wait until the area has shown the same picture for MS first (at
//                   most LIMIT_MS; then it ends with status 3 and sends nothing)
//   --interval MS   pause between samples (default 5; fractions allowed)
//   --drawn         with --key, watch on while the area shows the picture before the key, black
//                   (a loading line on black included) or white: only a picture other than those
//                   ends the watch, once it has stood SETTLE_MS; a slow item is waited for up to
//                   LIMIT_MS, however long black stands before it
// The area is read with the MIT-SHM extension where the display offers it (a few times faster than
// XGetImage, so the samples lie closer together), else with XGetImage. Times are taken as each
// sample has arrived, before it is hashed.
// Build: gcc -O2 -o screen-probe bench/lib/screen-probe.c -lX11 -lXext -lXtst
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

enum { MAX_FRAMES = 64, MAX_KEYS = 8 };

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

// Reads the area into one shared-memory image, or with XGetImage when the display has no MIT-SHM
// (or cannot share memory with this process, as over a network).
typedef struct {
  Display* d;
  Window root;
  int x, y, w, h;
  XImage* shm;
  XShmSegmentInfo info;
} Grabber;

static int attach_failed;
static int on_attach_error(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  attach_failed = 1;
  return 0;
}

static void grabber_open(Grabber* g) {
  g->shm = NULL;
  if (!XShmQueryExtension(g->d)) return;
  const int screen = DefaultScreen(g->d);
  XImage* img = XShmCreateImage(g->d, DefaultVisual(g->d, screen), DefaultDepth(g->d, screen),
                                ZPixmap, NULL, &g->info, g->w, g->h);
  if (!img) return;
  g->info.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * img->height, IPC_CREAT | 0600);
  if (g->info.shmid < 0) {
    XDestroyImage(img);
    return;
  }
  g->info.shmaddr = img->data = shmat(g->info.shmid, NULL, 0);
  g->info.readOnly = False;
  attach_failed = 0;
  XErrorHandler previous = XSetErrorHandler(on_attach_error);
  const int attached = img->data != (char*)-1 && XShmAttach(g->d, &g->info);
  XSync(g->d, False);
  XSetErrorHandler(previous);
  // Marked for removal now: the segment goes once both sides let go, even if this process dies.
  shmctl(g->info.shmid, IPC_RMID, NULL);
  if (!attached || attach_failed) {
    if (img->data != (char*)-1) shmdt(img->data);
    img->data = NULL;
    XDestroyImage(img);
    return;
  }
  g->shm = img;
}

// The current picture: the shared image (owned by the grabber) or a new one (owned by the caller).
static XImage* grabber_read(Grabber* g) {
  if (g->shm) return XShmGetImage(g->d, g->root, g->shm, g->x, g->y, AllPlanes) ? g->shm : NULL;
  return XGetImage(g->d, g->root, g->x, g->y, g->w, g->h, AllPlanes, ZPixmap);
}

// A picture to keep past the next sample.
static XImage* grabber_keep(Grabber* g, XImage* img) {
  if (img != g->shm) return img;
  const size_t size = (size_t)img->bytes_per_line * img->height;
  char* data = malloc(size);
  if (!data) return NULL;
  memcpy(data, img->data, size);
  const int screen = DefaultScreen(g->d);
  XImage* copy = XCreateImage(g->d, DefaultVisual(g->d, screen), img->depth, ZPixmap, 0, data,
                              img->width, img->height, img->bitmap_pad, img->bytes_per_line);
  if (!copy) free(data);
  return copy;
}

static void grabber_release(Grabber* g, XImage* img) {
  if (img && img != g->shm) XDestroyImage(img);
}

static void grabber_close(Grabber* g) {
  if (!g->shm) return;
  XShmDetach(g->d, &g->info);
  XSync(g->d, False);
  shmdt(g->info.shmaddr);
  g->shm->data = NULL;
  XDestroyImage(g->shm);
  g->shm = NULL;
}

// Every pixel counts: a line of small text on a dark page barely moves the mean colour. A pixel
// is black when no channel is above 8, white when none is below 252 (a deck's off-white paper is
// not white).
// A picture is black when this share (per mille) of its pixels is, white likewise: the tests and
// benches read the probe's lines with the same bounds.
enum { BLACK_PICTURE = 970, WHITE_PICTURE = 900 };
typedef struct {
  unsigned long mean[3];
  unsigned long black, white;  // per mille of the area
} Shades;

static uint64_t picture_hash(XImage* img, int w, int h, Shades* shades) {
  uint64_t hash = 1469598103934665603ull, r = 0, g = 0, b = 0, n = 0, dark = 0, light = 0;
  const int direct = img->bits_per_pixel == 32;
  for (int j = 0; j < h; ++j) {
    const uint32_t* row = (const uint32_t*)(img->data + (size_t)j * img->bytes_per_line);
    for (int i = 0; i < w; ++i) {
      const unsigned long p = (direct ? row[i] : XGetPixel(img, i, j)) & 0xffffff;
      hash = (hash ^ p) * 1099511628211ull;
      const unsigned pr = (p >> 16) & 255, pg = (p >> 8) & 255, pb = p & 255;
      r += pr, g += pg, b += pb, ++n;
      dark += pr <= 8 && pg <= 8 && pb <= 8;
      light += pr >= 252 && pg >= 252 && pb >= 252;
    }
  }
  shades->mean[0] = n ? r / n : 0, shades->mean[1] = n ? g / n : 0, shades->mean[2] = n ? b / n : 0;
  shades->black = n ? dark * 1000 / n : 0, shades->white = n ? light * 1000 / n : 0;
  return hash;
}

// The key codes of "ctrl+Right" and the like, in pressing order; 0 when a name is unknown.
static int parse_keys(Display* d, const char* keys, KeyCode codes[MAX_KEYS]) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s", keys);
  int n = 0;
  for (char* save = NULL; n < MAX_KEYS;) {
    char* name = strtok_r(n == 0 ? buf : NULL, "+", &save);
    if (!name) break;
    if (!strcmp(name, "ctrl"))
      name = "Control_L";
    else if (!strcmp(name, "shift"))
      name = "Shift_L";
    else if (!strcmp(name, "alt"))
      name = "Alt_L";
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
      fprintf(stderr, "screen-probe: no key for \"%s\"\n", name);
      return 0;
    }
    codes[n++] = code;
  }
  return n;
}

static int64_t press(Display* d, const KeyCode* codes, int n) {
  const int64_t at = now_ns();
  for (int k = 0; k < n; ++k) XTestFakeKeyEvent(d, codes[k], True, CurrentTime);
  for (int k = n - 1; k >= 0; --k) XTestFakeKeyEvent(d, codes[k], False, CurrentTime);
  XFlush(d);
  return at;
}

static void usage(void) {
  fprintf(stderr,
          "usage: screen-probe [--key KEYS] [--steady MS] [--interval MS] [--drawn] "
          "START_NS X Y W H SETTLE_MS LIMIT_MS [FRAMES_DIR]\n");
}

int main(int argc, char** argv) {
  const char* keys = NULL;
  double steady = 0, interval = 5;
  int drawn = 0;
  int a = 1;
  for (; a < argc && !strncmp(argv[a], "--", 2); ++a) {
    if (!strcmp(argv[a], "--drawn")) {
      drawn = 1;
      continue;
    }
    if (a + 1 >= argc) return usage(), 2;
    if (!strcmp(argv[a], "--key"))
      keys = argv[++a];
    else if (!strcmp(argv[a], "--steady"))
      steady = atof(argv[++a]);
    else if (!strcmp(argv[a], "--interval"))
      interval = atof(argv[++a]);
    else
      return usage(), 2;
  }
  const int rest = argc - a;
  if (rest != 7 && rest != 8) return usage(), 2;
  int64_t start = atoll(argv[a]);
  const int x = atoi(argv[a + 1]), y = atoi(argv[a + 2]), w = atoi(argv[a + 3]),
            h = atoi(argv[a + 4]);
  const int settle = atoi(argv[a + 5]), limit = atoi(argv[a + 6]);
  const char* frames = rest == 8 ? argv[a + 7] : NULL;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  KeyCode codes[MAX_KEYS];
  int ncodes = 0;
  if (keys) {
    int event, error, major, minor;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
      fprintf(stderr, "screen-probe: the display has no XTEST\n");
      return 1;
    }
    if (!(ncodes = parse_keys(d, keys, codes))) return 2;
    start = now_ns();
  }
  Grabber g = {d, DefaultRootWindow(d), x, y, w, h, NULL, {0}};
  grabber_open(&g);
  const int64_t began = now_ns();
  uint64_t last = 0, first = 0;
  // Whether the picture standing now may end the watch.
  int ends = 0;
  int64_t changed = began;
  int pending = ncodes > 0;
  XImage* kept[MAX_FRAMES];
  double kept_ms[MAX_FRAMES];
  int nkept = 0;
  for (;;) {
    XImage* img = grabber_read(&g);
    if (!img) return 1;
    int64_t t = now_ns();
    Shades shades;
    const uint64_t hash = picture_hash(img, w, h, &shades);
    const unsigned long* mean = shades.mean;
    // The key goes once the first picture is known (and has held still long enough): every
    // change after it is the key's doing.
    if (pending && (steady <= 0 || (hash == last && (t - changed) / 1e6 >= steady))) {
      start = press(d, codes, ncodes);
      pending = 0;
      first = last = hash;
      ends = 0;
      // The picture before the key, at its (negative) time.
      const double ms = (t - start) / 1e6;
      changed = start;
      printf("# key %lld\n%.1f %lu %lu %lu %016llx %lu %lu\n", (long long)start, ms, mean[0],
             mean[1], mean[2], (unsigned long long)hash, shades.black, shades.white);
      fflush(stdout);
      if (frames && (kept[nkept] = grabber_keep(&g, img))) {
        kept_ms[nkept++] = ms;
        if (img != g.shm) img = NULL;
      }
      grabber_release(&g, img);
      usleep((useconds_t)(interval * 1000));
      continue;
    }
    if (first == 0 && !pending) first = hash;
    if (hash != last) {
      last = hash;
      changed = t;
      ends = hash != first &&
             (!drawn || (shades.black < BLACK_PICTURE && shades.white < WHITE_PICTURE));
      if (!pending) {
        const double ms = (t - start) / 1e6;
        printf("%.1f %lu %lu %lu %016llx %lu %lu\n", ms, mean[0], mean[1], mean[2],
               (unsigned long long)hash, shades.black, shades.white);
        fflush(stdout);
        if (frames && nkept < MAX_FRAMES && (kept[nkept] = grabber_keep(&g, img))) {
          kept_ms[nkept++] = ms;
          if (img != g.shm) img = NULL;
        }
      }
    }
    grabber_release(&g, img);
    if (!pending && ends && (t - changed) / 1000000 >= settle) break;
    if ((t - (pending ? began : start)) / 1000000 >= limit) {
      if (pending) fprintf(stderr, "screen-probe: the area never held still; no key sent\n");
      break;
    }
    usleep((useconds_t)(interval * 1000));
  }
  for (int k = 0; k < nkept; ++k) {
    write_ppm(frames, k, kept_ms[k], kept[k], w, h);
    XDestroyImage(kept[k]);
  }
  grabber_close(&g);
  XCloseDisplay(d);
  return pending ? 3 : 0;
}
