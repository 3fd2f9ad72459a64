#ifndef KORVANA_HID_H
#define KORVANA_HID_H

class Device;

// USB HID link (feature reports of 69 bytes). Process-wide state, used by one
// worker thread at a time.
bool hidOpen();
void hidClose();
// Runs the operation named by dev->op over the open HID device and sets dev->result.
void hidOperation(Device *dev);

#endif
