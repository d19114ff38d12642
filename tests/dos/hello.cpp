#include "dos/dos.h"
int main(int argc, char** argv) {
  dos::printf("argc=%d [%s] %03d %d\n", argc, argc > 1 ? argv[1] : "", 7, -123456);
  return 5;
}
