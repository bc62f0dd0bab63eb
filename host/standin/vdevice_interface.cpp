/*
 * Out-of-line destructor, which gives VDeviceInterface's virtual table one home.
 */
#include "host/vdevice_interface.h"

VDeviceInterface::~VDeviceInterface() = default;
