/* Starts a program and watches one screen pixel: reports, in seconds since the exec, when the
 * pixel first shows the splash card's blue and when it first shows the service page's colour.
 *
 *   screen_probe X Y -- PROGRAM ARGS...
 *
 * Prints "pid N" at once, then "card T" and "page T" as they happen ("timeout" after 60 s; the
 * page may come without the card when the service answers before the splash has painted), and
 * then waits for the program to end (the caller ends it) and exits with its status. The pixel is
 * read from the root window, which under a compositor holds what the screen shows. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void read_pixel(Display *display, Window root, int x, int y, int *r, int *g, int *b) {
  XImage *image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) {
    *r = *g = *b = 0;
    return;
  }
  unsigned long p = XGetPixel(image, 0, 0);
  *r = (int)((p & image->red_mask) >> 16);
  *g = (int)((p & image->green_mask) >> 8);
  *b = (int)(p & image->blue_mask);
  XDestroyImage(image);
}

/* The card's gradient runs from #22A5EF to #006FB4: clearly blue, never grey or white. */
static int is_card(int r, int g, int b) { return b > r + 60 && b > g && b > 120; }
/* The stand-in service page is green (#18b048). */
static int is_page(int r, int g, int b) { return g > r + 60 && g > b + 60; }

int main(int argc, char **argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: %s X Y -- PROGRAM ARGS...\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  setvbuf(stdout, NULL, _IOLBF, 0);

  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  printf("pid %d\n", (int)pid);
  int seen_card = 0;
  struct timespec pause = {0, 2000000};
  while (now() - start < 60) {
    int r, g, b;
    read_pixel(display, root, x, y, &r, &g, &b);
    double t = now() - start;
    if (!seen_card && is_card(r, g, b)) {
      printf("card %.4f\n", t);
      seen_card = 1;
    }
    if (is_page(r, g, b)) {  /* a service that answers before the splash has painted ends it too */
      printf("page %.4f\n", t);
      break;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      printf("ended\n");
      return 1;
    }
    nanosleep(&pause, NULL);
  }
  if (now() - start >= 60) printf("timeout\n");
  XCloseDisplay(display);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
