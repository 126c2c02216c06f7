/* The anchor for start-up: a C program that prints one line and ends. */
#include <stdio.h>

int main(void) {
  puts("usage: print_line");
  return 0;
}
