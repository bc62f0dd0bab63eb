/*
 * Out-of-line destructor, which gives Provider's virtual table one home.
 */
#include "host/provider.h"

Provider::~Provider() = default;
