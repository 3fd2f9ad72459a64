#include "hid.h"

// Placeholder until the HID transport lands: no HID device is ever found.
bool hidOpen() { return false; }
void hidClose() {}
void hidOperation(Device *) {}
