#include "APIFakes.h"

// The process-wide manager of the test programs, built at load like the binding's.
FakeManager theFakeManager;
