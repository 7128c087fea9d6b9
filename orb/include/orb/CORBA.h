#pragma once
// The CORBA run-time layer: everything the stubs, skeletons and the binding use.
#include "orb/Basic.h"
#include "orb/Channel.h"
#include "orb/Environment.h"
#include "orb/Exceptions.h"
#include "orb/Factory.h"
#include "orb/Object.h"
#include "orb/Orbix.h"
#include "orb/Request.h"
