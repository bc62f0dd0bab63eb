#include "plugin/meltrix7c_1_provider.h"

#include "plugin/meltrix7c_1.h"

meltrix7c_1Provider::~meltrix7c_1Provider() = default;

// The host owns the object and ends it through the virtual destructor.
VDeviceInterface* meltrix7c_1Provider::create() const { return new meltrix7c_1(); }
