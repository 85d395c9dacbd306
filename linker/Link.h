// Vesklink's linker state and operations (filled in by the linker work).
#pragma once
class CLink {};
