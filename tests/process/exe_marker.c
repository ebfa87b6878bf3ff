// Leaves an empty file in the directory it is given, named after the
// program file it runs from (every link followed): which of two copies of
// it actually ran, whatever name it was started by.

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  const char* name = strrchr(self, '/');
  char marker[PATH_MAX];
  snprintf(marker, sizeof marker, "%s/%s", argv[1], name ? name + 1 : self);
  int fd = open(marker, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  return fd < 0 ? 1 : close(fd);
}
