// The one place the interface and property-set GUIDs of the DDK headers are
// defined; every other file only refers to them.
#include <initguid.h>

#define PUT_GUIDS_HERE
#include "driver/windows/kernel_headers.h"
