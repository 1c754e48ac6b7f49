/*
 * Prints one fixed greeting line with printf and returns 0.
 */
#include <stdio.h>

static const char* greeting(void) { return "hello from AArch64"; }

int main(void) {
  printf("%s\n", greeting());
  return 0;
}
