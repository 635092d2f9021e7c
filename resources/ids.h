// Resource ids shared by the resource definition and the program.
#pragma once

#define IDS_TITLE 1
#define IDS_LINE1 101
#define IDS_LINE2 102
#define IDS_LINE3 103
#define ID_FRAME 1
