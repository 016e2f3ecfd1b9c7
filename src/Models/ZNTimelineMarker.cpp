#include "Models/ZNTimelineMarker.h"
