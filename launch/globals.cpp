#include "launch/globals.h"

CHAR szTitle[64];
