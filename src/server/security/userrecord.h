// The shared user record and its string forms, as the security classes use them.
#pragma once

#include "core/commontypes.h"
#include "core/userstring.h"
