#pragma once

// Identifiers of tikla.exe's resources, shared by the resource script and the window code.
#define IDI_TIKLA 1
// The clock with the mark of a state, in the notification area: in sync; waiting or the last
// request failed; overdue or stopped.
#define IDI_INSYNC 2
#define IDI_WAITING 3
#define IDI_OVERDUE 4
