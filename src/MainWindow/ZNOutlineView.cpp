#include "MainWindow/ZNOutlineView.h"

// The views are declared in the header; this file gives them their meta-object code.
