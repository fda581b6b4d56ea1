#pragma once

// Identifiers of tikla.exe's resources, shared by the resource script and the window code.
#define IDI_TIKLA 1
