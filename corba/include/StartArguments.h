#pragma once
// Start arguments of services and signals: checked as a whole before any of them
// is converted, so that a list that cannot be sent uses up none of its conditions.
#include <vector>

#include "RavikAPI.h"
#include "idl/ObjSrv.h"

// Whether a list of record IDs (type 14) may stand among the arguments.
enum class IdLists { kAllowed, kRefused };

// False when an argument cannot be sent: a type outside 1 to 15, a list where lists
// are refused, a list with a negative count or a positive count without its IDs, or a
// condition handle that names no condition.
bool CheckStartArguments(const std::vector<SvcArgVal>& prmArgs, IdLists prmIdLists);

// The arguments of a service's Start: element i for argument i, a list as an ID list,
// every other argument as one value. Conditions are released as they are converted.
// False when an argument could not be converted (a condition released meanwhile).
bool BuildArgumentValues(const std::vector<SvcArgVal>& prmArgs, ObjSrv::ArgumentValueSeq& prmOut);

// The arguments of a signal: one value per argument, conditions released as above.
bool BuildSignalValues(const std::vector<SvcArgVal>& prmArgs, ObjSrv::ValueSeq& prmOut);
