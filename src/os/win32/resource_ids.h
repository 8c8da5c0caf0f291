#pragma once

// Ids of talvane.exe's resources, read by the resource compiler too, so
// plain macros.

// The id Windows uses for an application's main icon (IDI_APPLICATION): the
// shell shows this icon group for the executable.
#define TALVANE_APPLICATION_ICON 32512
