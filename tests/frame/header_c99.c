/*
 * Compiles only if polymesh.h is valid C without other includes.
 */
#include "polymesh.h"
int main(void) { return 0; }
