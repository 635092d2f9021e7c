#include "window/window.h"

// The drop window replaces this until it lands.
int WindowMain(void) { return 0; }
