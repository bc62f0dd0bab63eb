/*
 * Out-of-line destructor, which gives SMDController's virtual table one home.
 */
#include "host/smd_controller.h"

SMDController::~SMDController() = default;
