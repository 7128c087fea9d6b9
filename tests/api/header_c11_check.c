/* Compiled as C11: the public header must stand on its own in C. */
#include "RavikAPI.h"

int rk_header_compiles_as_c11(void) {
    FieldInfo info;
    RKEvent event = {0, 0, 0, 0, 0};
    (void)event;
    return (int)sizeof info;
}
