// The table loader's part of CInstructionTable (LoadTable and the functions it
// uses, in TableLoader.cpp): it fills the entries the matcher and the
// encoder read.
#pragma once

#include "Instruction.h"
